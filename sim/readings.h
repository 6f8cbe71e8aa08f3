#pragma once

#include "modbus/rx4480k.h"

#include <array>
#include <cstdint>

namespace sim {

using rx4480k::kChannels;
// Sits in a freezer, so the tool's negative decoding gets exercised.
constexpr int kBelowZeroChannel = 7;
// No sensor plugged in: both of its registers read 65535.
constexpr int kAbsentChannel = 11;
constexpr std::uint64_t kDefaultSeed = 4480;

struct ChannelReading {
    bool present = false;
    double temperature = 0; // degrees Celsius
    double humidity = 0;    // percent relative humidity
};

// Hundredths rounded to the nearest, as the module keeps them.
std::uint16_t encodeHundredths(double value);

// Twelve channels as a pure function of (seed, seconds), so that a test can recompute them.
// Each quantity is a base plus two slow sine waves whose base, amplitudes, periods and
// phases come from the seed.
class Readings {
public:
    explicit Readings(std::uint64_t seed = kDefaultSeed);

    // channel 1..12; outside that, an absent reading.
    ChannelReading channel(int channel, double seconds) const;

    // Value number v counts temperature and humidity alternately from channel 1's
    // temperature: even v is the temperature of channel v/2 + 1, odd v its humidity.
    // 65535 past channel 12 and for an absent sensor.
    std::uint16_t value(std::int64_t valueNumber, double seconds) const;

private:
    struct Wave {
        double base = 0;
        double amplitude1 = 0, period1 = 1, phase1 = 0;
        double amplitude2 = 0, period2 = 1, phase2 = 0;
        double at(double seconds) const;
    };
    std::array<Wave, kChannels> temperature_{};
    std::array<Wave, kChannels> humidity_{};
};

} // namespace sim
