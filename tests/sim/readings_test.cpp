#include "sim/readings.h"

#include "modbus/rx4480k.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace sim {
namespace {

double decode(std::uint16_t value) {
    return (value > 20000 ? value - 65536 : value) / 100.0;
}

struct EncodeCase {
    double value;
    std::uint16_t expected;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.value;
}

class SimEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SimEncode, Hundredths) {
    EXPECT_EQ(encodeHundredths(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimEncode,
                         ::testing::Values(EncodeCase{-1.00, 65436}, EncodeCase{23.45, 2345},
                                           EncodeCase{0.0, 0}, EncodeCase{-0.004, 0},
                                           EncodeCase{0.006, 1}, EncodeCase{-0.006, 65535},
                                           EncodeCase{-5.12, 65024}, EncodeCase{35.0, 3500},
                                           EncodeCase{89.999, 9000}, EncodeCase{-7.89, 64747}));

TEST(SimEncode, ToolsDecodingRoundTrips) {
    for (int h = -5000; h <= 15000; h += 7) {
        const double value = h / 100.0;
        EXPECT_NEAR(decode(encodeHundredths(value)), value, 1e-9) << value;
    }
}

class SimReadings : public ::testing::TestWithParam<std::uint64_t> {};

// Registers as the tool decodes them, over two days of simulated time.
TEST_P(SimReadings, StayWithinPlausibleRanges) {
    const Readings readings(GetParam());
    for (double t = 0; t < 2 * 86400; t += 7.3) {
        for (int ch = 1; ch <= kChannels; ++ch) {
            const std::uint16_t rawT = readings.value(2 * (ch - 1), t);
            const std::uint16_t rawH = readings.value(2 * (ch - 1) + 1, t);
            if (ch == 11) {
                ASSERT_EQ(rawT, rx4480k::kNoReading);
                ASSERT_EQ(rawH, rx4480k::kNoReading);
                continue;
            }
            const double temperature = decode(rawT);
            const double humidity = decode(rawH);
            if (ch == 7) {
                ASSERT_LT(temperature, -1.0) << "t=" << t;
                ASSERT_GT(temperature, -10.0) << "t=" << t;
            } else {
                ASSERT_GE(temperature, 15.0) << "channel " << ch << " t=" << t;
                ASSERT_LE(temperature, 35.0) << "channel " << ch << " t=" << t;
            }
            ASSERT_GE(humidity, 30.0) << "channel " << ch << " t=" << t;
            ASSERT_LE(humidity, 90.0) << "channel " << ch << " t=" << t;
        }
    }
}

TEST_P(SimReadings, DriftSlowlyButDoMove) {
    const Readings readings(GetParam());
    for (int ch = 1; ch <= kChannels; ++ch) {
        if (ch == kAbsentChannel) {
            continue;
        }
        double lowT = 1e9, highT = -1e9, lowH = 1e9, highH = -1e9;
        for (double t = 0; t < 3600; t += 1) {
            const ChannelReading now = readings.channel(ch, t);
            const ChannelReading next = readings.channel(ch, t + 1);
            ASSERT_LE(std::abs(next.temperature - now.temperature), 0.2) << ch << " at " << t;
            ASSERT_LE(std::abs(next.humidity - now.humidity), 0.5) << ch << " at " << t;
            lowT = std::min(lowT, now.temperature);
            highT = std::max(highT, now.temperature);
            lowH = std::min(lowH, now.humidity);
            highH = std::max(highH, now.humidity);
        }
        EXPECT_GT(highT - lowT, 0.5) << "channel " << ch;
        EXPECT_GT(highH - lowH, 2.0) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimReadings,
                         ::testing::Values(kDefaultSeed, 0, 1, 99, 0xFFFFFFFFFFFFFFFFULL));

TEST(SimReadings, SameSeedSameValuesOtherSeedOtherValues) {
    const Readings a(31), b(31), c(32);
    int differing = 0;
    for (double t : {0.0, 0.5, 59.0, 3600.0, 1e6}) {
        for (int v = 0; v < 2 * kChannels; ++v) {
            EXPECT_EQ(a.value(v, t), b.value(v, t));
            differing += a.value(v, t) != c.value(v, t) ? 1 : 0;
        }
    }
    // All but the absent channel's pair differ, at least most of the time.
    EXPECT_GT(differing, 5 * 20);
}

TEST(SimReadings, ValueNumbersOutsideTheTwelveChannelsHaveNoReading) {
    const Readings readings;
    for (std::int64_t v : {-1LL, 24LL, 25LL, 1000LL, 131068LL}) {
        EXPECT_EQ(readings.value(v, 10), rx4480k::kNoReading) << v;
    }
    EXPECT_FALSE(readings.channel(0, 10).present);
    EXPECT_FALSE(readings.channel(13, 10).present);
    EXPECT_FALSE(readings.channel(kAbsentChannel, 10).present);
    EXPECT_TRUE(readings.channel(12, 10).present);
}

} // namespace
} // namespace sim
