/*
 * Checks the three functions that turn a read reply into what the 24 boxes show: formatReading
 * makes text of one register, firstBoxIndex turns the typed start into the box of the first
 * register, and decodeReadReply spreads a whole reply over the boxes from that index. Most replies
 * come from replyOf, as three header bytes, two bytes per register and two closing bytes, and are
 * decoded together with the length expected of them. The tests share nothing but constant number
 * formats.
 */
#include "app/decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace app {
// For readable failure messages.
void PrintTo(const BoxUpdate& box, std::ostream* os) {
    *os << "{" << box.index << ", \"" << box.text << "\"}";
}
} // namespace app

namespace {

using app::BoxUpdate;
using app::decodeReadReply;
using app::firstBoxIndex;
using app::formatReading;
using numtext::NumberFormat;

const NumberFormat kPoint{".", "-"};
const NumberFormat kComma{",", "-"};
// A separator of two bytes and a sign of three, so code that takes either for a single char fails
// the tests that use this format.
const NumberFormat kWide{"\xD9\xAB", "\xE2\x88\x92"};

// A reply of station 1, function 3 holding the given registers, with a dummy CRC.
std::vector<std::uint8_t> replyOf(const std::vector<std::uint16_t>& registers) {
    // The third byte is the count of data bytes, not of registers: 24 registers give 48. One byte
    // holds it up to 127 registers.
    std::vector<std::uint8_t> reply = {0x01, 0x03, static_cast<std::uint8_t>(registers.size() * 2)};
    for (std::uint16_t r : registers) {
        reply.push_back(static_cast<std::uint8_t>(r >> 8));
        reply.push_back(static_cast<std::uint8_t>(r & 0xFF));
    }
    reply.push_back(0xAA);
    reply.push_back(0x55);
    return reply;
}

int expectedLength(std::size_t registers) {
    return static_cast<int>(registers) * 2 + 5;
}

TEST(FormatReading, Table) {
    // Values up to 20000 are plain hundredths; above that 65536 is taken off first, so 20001
    // becomes -45535 and reads -455.35. The 65535 row is the exception: it means no reading and
    // shows as a bare 0, not as -0.01.
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {0, "0.00"},        {1, "0.01"},       {7, "0.07"},        {10, "0.10"},
        {99, "0.99"},       {100, "1.00"},     {2500, "25.00"},    {2599, "25.99"},
        {12345, "123.45"},  {20000, "200.00"}, {20001, "-455.35"}, {65436, "-1.00"},
        {65534, "-0.02"},   {65535, "0"},      {65500, "-0.36"},   {65435, "-1.01"},
        {40000, "-255.36"},
    };
    for (const auto& [value, want] : cases) {
        EXPECT_EQ(formatReading(value, kPoint), want) << value;
    }
}

TEST(FormatReading, UsesTheLocaleSeparators) {
    EXPECT_EQ(formatReading(2500, kComma), "25,00");
    EXPECT_EQ(formatReading(65534, kComma), "-0,02");
    EXPECT_EQ(formatReading(65535, kComma), "0");
    // The literal is split because a hex escape takes in every hex digit after it: joined up, \x92
    // and the 1 would be read as one escape.
    EXPECT_EQ(formatReading(65436, kWide), "\xE2\x88\x92"
                                           "1\xD9\xAB"
                                           "00");
    EXPECT_EQ(formatReading(7, kWide), "0\xD9\xAB"
                                       "07");
}

TEST(FormatReading, AgreesWithHundredthsForEveryValue) {
    // Reading the text back as a number gives value/100 (or (value-65536)/100) to the hundredth.
    for (int v = 0; v < 65535; ++v) {
        // The loop stops at 65534, since 65535 gives the text 0 with no point and would fail the
        // checks below.
        const auto value = static_cast<std::uint16_t>(v);
        const std::string text = formatReading(value, kPoint);
        const auto parsed = numtext::parseNumber(text, kPoint);
        ASSERT_TRUE(parsed.has_value()) << text;
        const int hundredths = v <= 20000 ? v : v - 65536;
        // The tolerance absorbs the binary rounding of a value such as 0.07; a text wrong by one
        // hundredth would be off by a whole 1.
        ASSERT_NEAR(*parsed * 100.0, hundredths, 1e-6) << v << " gave " << text;
        const auto point = text.find('.');
        ASSERT_NE(point, std::string::npos) << text;
        // The point and two digits make three characters, so a dropped trailing zero, 0.1 for
        // 0.10, is caught although it parses to the same number.
        ASSERT_EQ(text.size() - point, 3U) << text;
    }
}

TEST(FirstBoxIndex, Table) {
    // The start is rounded down to n and gives (n - 1) * 2: 12.9 gives 22, and -0.5, rounded to
    // -1, gives -4. A start that comes to 0, is 13 or more, or is no number falls back to 0.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"0", 0},   {"1", 0},     {"2", 2},     {"3", 4},   {"12", 22}, {"12.9", 22}, {"13", 0},
        {"100", 0}, {"-1", -4},   {"-0.5", -4}, {"-2", -6}, {"", 0},    {"abc", 0},   {"2.7", 2},
        {"0.9", 0}, {"1e300", 0}, {"1e1", 18},  {" 5 ", 8}, {"1,5", 0}, {"-0", 0},    {"1e999", 0},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(firstBoxIndex(text, kPoint), want) << '"' << text << '"';
    }
    EXPECT_EQ(firstBoxIndex("2,7", kComma), 2);
    EXPECT_EQ(firstBoxIndex("2.7", kComma), 0);
}

TEST(FirstBoxIndex, HugeNegativeDropsEverything) {
    const std::int64_t index = firstBoxIndex("-1e300", kPoint);
    EXPECT_LE(index, -(std::int64_t{1} << 40));
    const auto reply = replyOf(std::vector<std::uint16_t>(24, 100));
    EXPECT_TRUE(decodeReadReply(reply, expectedLength(24), index, kPoint).boxes.empty());
}

TEST(DecodeReadReply, ExampleReply) {
    // Four registers from byte 3 on, high byte first: 0x09C4 is 2500, 0xFF9C is 65436 and so -100,
    // 0x4E20 is 20000, and 0xFFFF is no reading. The expected length 13 is 4 * 2 + 5.
    const std::vector<std::uint8_t> reply = {0x02, 0x03, 0x08, 0x09, 0xC4, 0xFF, 0x9C,
                                             0x4E, 0x20, 0xFF, 0xFF, 0x0C, 0x74};
    const auto decoded = decodeReadReply(reply, 13, 0, kPoint);
    const std::vector<BoxUpdate> want = {{0, "25.00"}, {1, "-1.00"}, {2, "200.00"}, {3, "0"}};
    EXPECT_EQ(decoded.boxes, want);
    EXPECT_EQ(decoded.noReadings, 1);
    // For the trend: 65535 and boxes the reply does not reach are gaps, not 0.
    std::array<std::optional<int>, 24> readings{};
    readings[0] = 2500;
    readings[1] = -100;
    readings[2] = 20000;
    EXPECT_EQ(decoded.readings, readings);
}

TEST(DecodeReadReply, TheReadingsFollowTheBoxesFromTheStart) {
    std::vector<std::uint16_t> registers(24, 65535);
    registers[0] = 500;
    registers[1] = 65436;
    const auto decoded = decodeReadReply(replyOf(registers), expectedLength(24),
                                         firstBoxIndex("12", kPoint), kPoint);
    std::array<std::optional<int>, 24> readings{};
    readings[22] = 500;
    readings[23] = -100;
    EXPECT_EQ(decoded.readings, readings);
}

TEST(DecodeReadReply, FullReplyFillsEveryBox) {
    std::vector<std::uint16_t> registers;
    std::vector<BoxUpdate> want;
    for (int k = 0; k < 24; ++k) {
        registers.push_back(static_cast<std::uint16_t>(k * 100 + 1));
        want.push_back({k, std::to_string(k) + ",01"});
    }
    const auto decoded = decodeReadReply(replyOf(registers), expectedLength(24), 0, kComma);
    EXPECT_EQ(decoded.boxes, want);
    EXPECT_EQ(decoded.noReadings, 0);
}

TEST(DecodeReadReply, StartTwelveKeepsOnlyTheLastTwoBoxes) {
    std::vector<std::uint16_t> registers(24, 65535);
    registers[0] = 500;
    registers[1] = 600;
    const auto decoded = decodeReadReply(replyOf(registers), expectedLength(24),
                                         firstBoxIndex("12", kPoint), kPoint);
    const std::vector<BoxUpdate> want = {{22, "5.00"}, {23, "6.00"}};
    EXPECT_EQ(decoded.boxes, want);
    EXPECT_EQ(decoded.noReadings, 22); // dropped registers still count
}

TEST(DecodeReadReply, NegativeIndexDropsTheFirstRegisters) {
    std::vector<std::uint16_t> registers;
    for (int k = 0; k < 8; ++k) {
        // Register k goes to box k - 4, so register 4 with 500 is the first one shown. Register 1
        // holds 65535 and is dropped, yet noReadings still counts it.
        registers.push_back(static_cast<std::uint16_t>(k == 1 ? 65535 : (k + 1) * 100));
    }
    const auto decoded = decodeReadReply(replyOf(registers), expectedLength(8), -4, kPoint);
    const std::vector<BoxUpdate> want = {{0, "5.00"}, {1, "6.00"}, {2, "7.00"}, {3, "8.00"}};
    EXPECT_EQ(decoded.boxes, want);
    EXPECT_EQ(decoded.noReadings, 1);
}

TEST(DecodeReadReply, SurplusBytesAreIgnored) {
    // 60 bytes for an expected 53: registers only from bytes 3..50. Starting at -4 leaves
    // boxes free, so a register read beyond byte 50 would show.
    std::vector<std::uint8_t> reply(60, 0x00);
    for (std::size_t i = 3; i + 1 < reply.size(); i += 2) {
        reply[i + 1] = static_cast<std::uint8_t>(i); // register at byte i holds i hundredths
    }
    const auto decoded = decodeReadReply(reply, 53, -4, kPoint);
    // 24 registers less the four dropped leave 20. Register 4 starts at byte 11 and gives box 0
    // its 0.11; register 23 starts at byte 49 and ends the row at box 19.
    ASSERT_EQ(decoded.boxes.size(), 20U);
    EXPECT_EQ(decoded.boxes.front(), (BoxUpdate{0, "0.11"}));
    EXPECT_EQ(decoded.boxes.back(), (BoxUpdate{19, "0.49"}));

    // Beyond the boxes too: 65535 past the expected length is not counted.
    std::vector<std::uint8_t> tail = replyOf({1, 2});
    tail.insert(tail.end() - 2, {0xFF, 0xFF, 0xFF, 0xFF});
    const auto shortened = decodeReadReply(tail, expectedLength(2), 0, kPoint);
    EXPECT_EQ(shortened.boxes.size(), 2U);
    EXPECT_EQ(shortened.noReadings, 0);
}

TEST(DecodeReadReply, ShortRepliesNeverReadPastTheEnd) {
    struct Case {
        std::vector<std::uint8_t> reply;
        int expectedLength;
        std::vector<BoxUpdate> boxes;
        int noReadings;
    };
    // The registers read are bounded by the expected length less 5 and by the bytes present after
    // the header, whichever is less, in whole pairs: 10 bytes hold three registers and an odd byte
    // that is ignored. The lowest int is there because taking 5 from it would overflow.
    const std::vector<Case> cases = {
        // An exception reply: its CRC sits where the first register would, and is read as one.
        {{0x01, 0x83, 0x02, 0xC0, 0xF1}, 53, {{0, "-161.43"}}, 0},
        {{0x01, 0x83, 0x02, 0xC0}, 53, {}, 0},
        {{}, 53, {}, 0},
        {{0x01, 0x03, 0x30}, 53, {}, 0},
        {{0x01, 0x03, 0x30, 0x00}, 53, {}, 0},
        {{0x01, 0x03, 0x30, 0x00, 0x64}, 53, {{0, "1.00"}}, 0},
        {{0x01, 0x03, 0x30, 0x00, 0x64, 0x00, 0xC8, 0xFF, 0xFF, 0x01},
         53,
         {{0, "1.00"}, {1, "2.00"}, {2, "0"}},
         1},
        {{0x01, 0x03, 0x30, 0x00, 0x64, 0x00, 0xC8}, 5, {}, 0},
        {{0x01, 0x03, 0x30, 0x00, 0x64, 0x00, 0xC8}, 0, {}, 0},
        {{0x01, 0x03, 0x30, 0x00, 0x64, 0x00, 0xC8}, -7, {}, 0},
        {{0x01, 0x03, 0x30, 0x00, 0x64, 0x00, 0xC8}, std::numeric_limits<int>::min(), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.reply.size() << " bytes, expected " << c.expectedLength);
        // Copied to an exact-size buffer so that ASan sees any read past the end.
        const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[c.reply.size()]);
        std::copy(c.reply.begin(), c.reply.end(), bytes.get());
        const auto decoded =
            decodeReadReply({bytes.get(), c.reply.size()}, c.expectedLength, 0, kPoint);
        EXPECT_EQ(decoded.boxes, c.boxes);
        EXPECT_EQ(decoded.noReadings, c.noReadings);
    }
}

TEST(DecodeReadReply, ExtremeFirstIndexIsSafe) {
    // Adding a register number to the highest int64 would overflow, 24 is the first index past the
    // boxes, and -3 puts the last of three registers at -1, just short of box 0.
    const auto reply = replyOf({65535, 65535, 100});
    for (std::int64_t first :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
          std::int64_t{24}, std::int64_t{-3}}) {
        const auto decoded = decodeReadReply(reply, expectedLength(3), first, kPoint);
        EXPECT_TRUE(decoded.boxes.empty()) << first;
        EXPECT_EQ(decoded.noReadings, 2) << first;
    }
    const auto last = decodeReadReply(reply, expectedLength(3), 21, kPoint);
    const std::vector<BoxUpdate> want = {{21, "0"}, {22, "0"}, {23, "1.00"}};
    EXPECT_EQ(last.boxes, want);
}

} // namespace
