#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ratio>

// Modbus RTU's timing on a serial line, for the master and the simulator alike: one rule, each
// reading it at the precision of its own clock (the master in microseconds, the simulator in
// nanoseconds). Silences are rounded up: one may be longer than asked, never shorter.
namespace modbus {

// The silence that ends a frame, in character times.
constexpr double kFrameSilenceCharacters = 3.5;

// Above this rate the silence no longer shrinks with the character time: it is fixed.
constexpr int kFixedSilenceAboveBaud = 19200;
constexpr std::chrono::microseconds kFixedFrameSilence{1750};

// The least silence after which bytes that make no whole frame yet count as ended. Far above
// 3.5 characters: a USB adapter hands bytes over in bursts up to 16 ms apart, a pty as the
// scheduler likes, and a scheduler can split one write.
constexpr std::chrono::milliseconds kBurstSilence{50};

// Bits of one character on the line: start bit, data bits, parity bit if any, stop bits (1,
// 1.5 or 2). 8N1 by default: 10.
constexpr double characterBits(int dataBits = 8, bool parity = false, double stopBits = 1.0) {
    return 1.0 + dataBits + (parity ? 1.0 : 0.0) + stopBits;
}

// The time `characters` characters of `bits` each take at `baud`, in ticks of Period (seconds
// by default), not rounded; none without a rate. At 9600 8N1 one character is 10 / 9600 s =
// 1041.67 µs.
template <class Period = std::ratio<1>> double lineTicks(double characters, double bits, int baud) {
    return baud > 0 ? characters * bits * Period::den / (Period::num * baud) : 0.0;
}

// The same, rounded up to a whole tick of Duration.
template <class Duration> Duration lineTime(double characters, double bits, int baud) {
    return Duration(static_cast<typename Duration::rep>(
        std::ceil(lineTicks<typename Duration::period>(characters, bits, baud))));
}

// The silence between two frames: 3.5 characters, but fixed above 19200 baud. At 9600 8N1:
// 3.5 × 10 bit / 9600 = 3.646 ms.
template <class Duration> Duration frameSilence(double bits, int baud) {
    if (baud > kFixedSilenceAboveBaud) {
        return std::chrono::ceil<Duration>(kFixedFrameSilence);
    }
    return lineTime<Duration>(kFrameSilenceCharacters, bits, baud);
}

// The silence after which bytes that make no whole frame yet have ended: the frame's silence,
// but never under kBurstSilence.
template <class Duration> Duration burstEndSilence(double bits, int baud) {
    return std::max(frameSilence<Duration>(bits, baud), std::chrono::ceil<Duration>(kBurstSilence));
}

} // namespace modbus
