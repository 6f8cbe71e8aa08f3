#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

// Fuzz input read from the front, so that a seed can be written by hand.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    std::size_t left() const { return bytes_.size(); }

    std::uint8_t byte() {
        if (bytes_.empty()) {
            return 0;
        }
        const std::uint8_t b = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return b;
    }

    // Up to n bytes.
    std::span<const std::uint8_t> take(std::size_t n) {
        const std::span<const std::uint8_t> piece = bytes_.first(n < left() ? n : left());
        bytes_ = bytes_.subspan(piece.size());
        return piece;
    }

    std::span<const std::uint8_t> rest() { return take(left()); }

    static std::string_view text(std::span<const std::uint8_t> bytes) {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// A disagreement with the reference: say what it was and stop, so that libFuzzer keeps the
// input as a crash.
[[noreturn]] inline void mismatch(const std::string& what) {
    std::fprintf(stderr, "mismatch: %s\n", what.c_str());
    std::abort();
}

inline std::string printable(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out + "\"";
}
