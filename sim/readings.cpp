#include "sim/readings.h"

#include "modbus/rx4480k.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

// splitmix64: a small, well-mixed generator whose output is the same on every platform.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}
    double uniform(double low, double high) {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        const double unit = static_cast<double>(z >> 11) * 0x1.0p-53;
        return low + unit * (high - low);
    }

private:
    std::uint64_t state_;
};

} // namespace

std::uint16_t encodeHundredths(double value) {
    return rx4480k::registerValue(static_cast<int>(std::lround(value * rx4480k::kPerUnit)));
}

double Readings::Wave::at(double seconds) const {
    constexpr double kTwoPi = 2 * std::numbers::pi;
    return base + amplitude1 * std::sin(kTwoPi * seconds / period1 + phase1) +
           amplitude2 * std::sin(kTwoPi * seconds / period2 + phase2);
}

Readings::Readings(std::uint64_t seed) {
    Generator g(seed);
    constexpr double kTwoPi = 2 * std::numbers::pi;
    // Bounds chosen so that base ± both amplitudes stays within 16..34 degrees (the freezer
    // channel within -8..-2) and 35..85 %RH.
    for (int i = 0; i < kChannels; ++i) {
        Wave& t = temperature_[static_cast<std::size_t>(i)];
        const bool freezer = i + 1 == kBelowZeroChannel;
        t.base = freezer ? g.uniform(-5.5, -4.5) : g.uniform(21, 29);
        t.amplitude1 = freezer ? g.uniform(0.5, 1.5) : g.uniform(2, 4);
        t.period1 = g.uniform(600, 1800);
        t.phase1 = g.uniform(0, kTwoPi);
        t.amplitude2 = freezer ? g.uniform(0.1, 0.4) : g.uniform(0.3, 1.0);
        t.period2 = g.uniform(60, 180);
        t.phase2 = g.uniform(0, kTwoPi);

        Wave& h = humidity_[static_cast<std::size_t>(i)];
        h.base = g.uniform(50, 70);
        h.amplitude1 = g.uniform(5, 12);
        h.period1 = g.uniform(900, 2700);
        h.phase1 = g.uniform(0, kTwoPi);
        h.amplitude2 = g.uniform(1, 3);
        h.period2 = g.uniform(90, 240);
        h.phase2 = g.uniform(0, kTwoPi);
    }
}

ChannelReading Readings::channel(int channel, double seconds) const {
    if (channel < 1 || channel > kChannels || channel == kAbsentChannel) {
        return {};
    }
    const auto i = static_cast<std::size_t>(channel - 1);
    return {true, temperature_[i].at(seconds), humidity_[i].at(seconds)};
}

std::uint16_t Readings::value(std::int64_t valueNumber, double seconds) const {
    if (valueNumber < 0 || valueNumber >= rx4480k::kReadings) {
        return rx4480k::kNoReading;
    }
    const auto reading = static_cast<int>(valueNumber);
    const ChannelReading r = channel(rx4480k::channelOf(reading), seconds);
    if (!r.present) {
        return rx4480k::kNoReading;
    }
    return encodeHundredths(rx4480k::isTemperature(reading) ? r.temperature : r.humidity);
}

} // namespace sim
