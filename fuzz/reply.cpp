// Reply decoding: received bytes x expected length x start address text x number format,
// against a plain reading of the rules: register k (bytes 3 + 2k, 4 + 2k) goes to box
// 2 * (s - 1) + k, s the whole part of the start address, and to box k when s is 0, 13 or
// more, or the text no number; dropped outside 0..23. Hundredths are printed with two
// decimals, 65535 is shown as "0" and counted.
#include "app/decode.h"
#include "input.h"
#include "text/number.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const numtext::NumberFormat kFormats[] = {
    {".", "-"}, {",", "-"}, {",", "\xE2\x88\x92"}, {"\xD9\xAB", "\xE2\x88\x92"}};

std::string referenceText(std::uint16_t value, const numtext::NumberFormat& format) {
    if (value == 65535) {
        return "0";
    }
    const int hundredths = value <= 20000 ? value : value - 65536;
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.2f", hundredths / 100.0);
    std::string text;
    for (const char c : std::string_view(printed)) {
        text += c == '.' ? format.decimal : c == '-' ? format.minus : std::string(1, c);
    }
    return text;
}

// Box of register 0; far below zero drops every register of any reply.
std::int64_t referenceFirstBox(std::string_view start, const numtext::NumberFormat& format) {
    const auto value = numtext::parseNumber(start, format);
    if (!value) {
        return 0;
    }
    const double whole = std::floor(*value);
    if (whole == 0 || whole >= 13) {
        return 0;
    }
    return whole < -1e6 ? -10'000'000 : 2 * (static_cast<std::int64_t>(whole) - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const int low = in.byte();
    const int expectedLength = (low | in.byte() << 8) % 320 - 8;
    const numtext::NumberFormat& format = kFormats[in.byte() % std::size(kFormats)];
    const std::string_view start = Input::text(in.take(in.byte() % 25));
    const std::span<const std::uint8_t> reply = in.rest();

    const std::int64_t first = app::firstBoxIndex(start, format);
    const app::DecodedReply decoded = app::decodeReadReply(reply, expectedLength, first, format);

    // Registers: as many as the expected length holds and the bytes received give.
    const std::int64_t byLength = std::max<std::int64_t>(0, (expectedLength - 4) / 2);
    const std::int64_t bySize = reply.size() < 5 ? 0 : (std::int64_t(reply.size()) - 5) / 2 + 1;
    const std::int64_t registers = std::min(byLength, bySize);
    const std::int64_t firstBox = referenceFirstBox(start, format);

    std::vector<app::BoxUpdate> boxes;
    int noReadings = 0;
    for (std::int64_t k = 0; k < registers; ++k) {
        const auto value = static_cast<std::uint16_t>(reply[std::size_t(3 + 2 * k)] << 8 |
                                                      reply[std::size_t(4 + 2 * k)]);
        noReadings += value == 65535 ? 1 : 0;
        const std::int64_t box = firstBox + k;
        if (box >= 0 && box < 24) {
            boxes.push_back({static_cast<int>(box), referenceText(value, format)});
        }
    }
    if (decoded.boxes != boxes || decoded.noReadings != noReadings) {
        std::string what = "length " + std::to_string(expectedLength) + " start " +
                           printable(start) + ": " + std::to_string(decoded.boxes.size()) +
                           " boxes, " + std::to_string(decoded.noReadings) +
                           " no readings; expected " + std::to_string(boxes.size()) + ", " +
                           std::to_string(noReadings);
        for (std::size_t i = 0; i < std::min(boxes.size(), decoded.boxes.size()); ++i) {
            if (!(boxes[i] == decoded.boxes[i])) {
                what += "; box " + std::to_string(decoded.boxes[i].index) + " " +
                        printable(decoded.boxes[i].text) + " expected " +
                        std::to_string(boxes[i].index) + " " + printable(boxes[i].text);
                break;
            }
        }
        mismatch(what);
    }
    return 0;
}
