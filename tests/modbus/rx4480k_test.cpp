/*
 * Checks how a module's 16-bit registers map to readings in hundredths, and how channel, quantity
 * and register position convert into one another. Positions count from 0 while channel numbers
 * count from 1, and the tables pin down that shift in both directions.
 */
#include "modbus/rx4480k.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

TEST(ReadingHundredths, Table) {
    // Values up to 20000 stand for themselves; above that 65536 is taken off, so 20001 gives
    // -45535 and 65436 gives -100. 65535 would be -1 but means no reading.
    const std::vector<std::pair<std::uint16_t, std::optional<int>>> cases = {
        {0, 0},          {2345, 2345},  {20000, 20000}, {20001, -45535},       {32767, -32769},
        {32768, -32768}, {65436, -100}, {65534, -2},    {65535, std::nullopt},
    };
    for (const auto& [value, want] : cases) {
        EXPECT_EQ(rx4480k::readingHundredths(value), want) << value;
    }
}

TEST(RegisterValue, ReadsBackEveryReadingTheModuleCanHold) {
    // -455.35 .. 200.00 is what the encoding can tell apart; -0.01 would be "no reading".
    for (int hundredths = -45535; hundredths <= 20000; ++hundredths) {
        if (hundredths == -1) {
            EXPECT_EQ(rx4480k::registerValue(hundredths), rx4480k::kNoReading);
            continue;
        }
        // ASSERT stops at the first mismatch instead of reporting up to 65535 of them.
        ASSERT_EQ(rx4480k::readingHundredths(rx4480k::registerValue(hundredths)), hundredths);
    }
}

// The register order t1, h1, t2, h2, ...: the first and the last of each kind.
TEST(ReadingOrder, ChannelAndKindOfEachReading) {
    struct Case {
        int reading, channel;
        bool temperature;
    };
    for (const Case c :
         {Case{0, 1, true}, Case{1, 1, false}, Case{2, 2, true},
          Case{rx4480k::kReadings - 2, 12, true}, Case{rx4480k::kReadings - 1, 12, false}}) {
        EXPECT_EQ(rx4480k::channelOf(c.reading), c.channel) << c.reading;
        EXPECT_EQ(rx4480k::isTemperature(c.reading), c.temperature) << c.reading;
    }
}

// Every reading's place found from its channel and quantity, and each channel's first reading
// where a start of that channel's number begins.
TEST(ReadingOrder, PlaceOfEachChannelsQuantity) {
    // Counts the hits per position: all ones at the end proves that no two channel and quantity
    // pairs share a place and none is left out.
    std::vector<int> seen(rx4480k::kReadings, 0);
    for (int c = 0; c < rx4480k::kChannels; ++c) {
        for (int q = 0; q < rx4480k::kQuantities; ++q) {
            const auto at = rx4480k::readingAt(c, q);
            ASSERT_LT(at, seen.size());
            ++seen[at];
            EXPECT_EQ(rx4480k::channelOf(static_cast<int>(at)), c + 1);
            EXPECT_EQ(rx4480k::quantityOf(static_cast<int>(at)), q);
        }
        EXPECT_EQ(rx4480k::firstReading(c + 1),
                  static_cast<std::int64_t>(rx4480k::readingAt(c, rx4480k::kTemperature)));
    }
    EXPECT_EQ(seen, std::vector<int>(rx4480k::kReadings, 1));
    EXPECT_EQ(rx4480k::quantity(rx4480k::kTemperature).name, "temperature");
    EXPECT_EQ(rx4480k::quantity(rx4480k::kHumidity).key, "h");
}

TEST(FirstReading, StartZeroAndOneBothBeginAtChannelOne) {
    // The start is 1-based and gives (start - 1) × 2, as 7 gives 12; 0 is the exception, giving 0
    // instead of -2. Nothing is clamped: 13 lies past the twelfth channel and -1 before the first.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {0, 0}, {1, 0}, {2, 2}, {7, 12}, {12, 22}, {13, 24}, {-1, -4},
    };
    for (const auto& [start, want] : cases) {
        EXPECT_EQ(rx4480k::firstReading(start), want) << start;
    }
}

} // namespace
