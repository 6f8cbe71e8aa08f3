#include "commset.h"

#include "number.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace serial {

namespace fs = std::filesystem;

namespace {

using modbus::isBlank;
using modbus::isDigit;
bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Reads text one number at a time; pos_ never passes the end.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) {
            ++pos_;
        }
    }

    // An optional sign and digits, the value in range of T.
    template <typename T> std::optional<T> number() {
        std::size_t start = pos_; // from_chars takes '-' but not '+'
        std::size_t firstDigit = pos_;
        if (!atEnd() && text_[pos_] == '+') {
            start = firstDigit = pos_ + 1;
        } else if (!atEnd() && text_[pos_] == '-') {
            firstDigit = pos_ + 1;
        }
        if (firstDigit >= text_.size() || !isDigit(text_[firstDigit])) {
            return std::nullopt;
        }
        T value{};
        const auto [end, ec] =
            std::from_chars(text_.data() + start, text_.data() + text_.size(), value);
        if (ec != std::errc{}) {
            return std::nullopt;
        }
        pos_ = static_cast<std::size_t>(end - text_.data());
        return value;
    }

    // One comma or one line end (CR LF, LF or CR).
    bool separator() {
        if (atEnd()) {
            return false;
        }
        const char c = text_[pos_];
        if (c == ',' || c == '\n') {
            ++pos_;
            return true;
        }
        if (c == '\r') {
            ++pos_;
            if (!atEnd() && text_[pos_] == '\n') {
                ++pos_;
            }
            return true;
        }
        return false;
    }

    bool atTokenEnd() const {
        return atEnd() || isBlank(text_[pos_]) || text_[pos_] == ',' || isLineEnd(text_[pos_]);
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }

    std::string_view text_;
    std::size_t pos_ = 0;
};

fs::path tempPathBeside(const fs::path& target) {
    static std::mt19937 generator{std::random_device{}()};
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
    std::string suffix = ".tmp-";
    for (int i = 0; i < 8; ++i) {
        suffix += kChars[pick(generator)];
    }
    fs::path temp = target;
    temp += suffix;
    return temp;
}

// Creates the file only if it did not exist, so that two writers never share a temp file.
std::FILE* createExclusive(const fs::path& path) {
    return std::fopen(path.string().c_str(), "wbx");
}

bool writeAndClose(std::FILE* file, const std::string& bytes) {
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
#ifndef _WIN32
    // The rename must not land before the bytes do.
    ok = ::fsync(::fileno(file)) == 0 && ok;
#endif
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

} // namespace

std::string formatCommSettings(const CommSettings& settings) {
    return std::to_string(settings.port) + "," + std::to_string(settings.rate) + "\r\n";
}

std::optional<CommSettings> parseCommSettings(std::string_view text) {
    Reader reader(text);
    reader.skipBlanks();
    const auto port = reader.number<std::int16_t>();
    if (!port) {
        return std::nullopt;
    }
    reader.skipBlanks();
    if (!reader.separator()) {
        return std::nullopt;
    }
    reader.skipBlanks();
    const auto rate = reader.number<std::int32_t>();
    if (!rate || !reader.atTokenEnd()) {
        return std::nullopt;
    }
    return CommSettings{*port, *rate};
}

CommSettings readCommSettings(const fs::path& dir) {
    // stdio rather than a stream: a folder named comm.set makes a stream throw.
    std::FILE* file = std::fopen((dir / kCommSetName).string().c_str(), "rb");
    if (file == nullptr) {
        return kDefaultCommSettings;
    }
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return kDefaultCommSettings;
    }
    return parseCommSettings(text).value_or(kDefaultCommSettings);
}

bool writeCommSettings(const fs::path& dir, const CommSettings& settings) {
    const fs::path target = dir / kCommSetName;
    fs::path temp;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 16 && file == nullptr; ++attempt) {
        temp = tempPathBeside(target);
        file = createExclusive(temp);
        if (file == nullptr && errno != EEXIST) {
            return false;
        }
    }
    if (file == nullptr) {
        return false;
    }
    std::error_code ec;
    if (!writeAndClose(file, formatCommSettings(settings))) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace serial
