#pragma once

#include <chrono>

// Modbus RTU's silences on a serial line, for the master and the simulator alike; each works
// them out at its own precision.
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

} // namespace modbus
