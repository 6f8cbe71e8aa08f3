#pragma once

#include "modbus/rx4480k.h"

#include <array>
#include <cstdint>

namespace sim {

using rx4480k::kChannels;
// Sits in a freezer, so the tool's negative decoding gets exercised.
constexpr int kBelowZeroChannel = 7;
// No sensor plugged in, the last channel but one: both of its registers hold no reading.
constexpr int kAbsentChannel = kChannels - 1;
constexpr std::uint64_t kDefaultSeed = 4480;

struct ChannelReading {
    bool present = false;
    double temperature = 0; // degrees Celsius
    double humidity = 0;    // percent relative humidity
};

// Hundredths rounded to the nearest, as the module keeps them.
std::uint16_t encodeHundredths(double value);

// The module's channels as a pure function of (seed, seconds), so that a test can recompute
// them.
// Each quantity is a base plus two slow sine waves whose base, amplitudes, periods and
// phases come from the seed.
class Readings {
public:
    explicit Readings(std::uint64_t seed = kDefaultSeed);

    // channel 1..kChannels; outside that, an absent reading.
    ChannelReading channel(int channel, double seconds) const;

    // Value number v counts the readings in register order from channel 1's temperature
    // (rx4480k::channelOf, rx4480k::isTemperature). No reading past the last channel and for
    // an absent sensor.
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
