#pragma once

#include "transport/linesettings.h"

#include <chrono>

// The line's timing (modbus/rtutiming.h) for the line master: from its line settings, in whole
// microseconds.
namespace acquisition {

// Bits of one character on the line: start bit, data bits, parity bit if any, stop bits.
double characterBits(const transport::LineSettings& line);

std::chrono::microseconds characterTime(const transport::LineSettings& line);

// The silence between two frames, rounded up to whole microseconds. At 9600 8N1:
// 3.5 × 10 bit / 9600 = 3.646 ms.
std::chrono::microseconds interFrameTime(const transport::LineSettings& line);

// Time to put `bytes` characters on the line.
std::chrono::microseconds transmitTime(const transport::LineSettings& line, std::size_t bytes);

// What a module is given beyond the inter-frame time to begin its reply.
inline constexpr std::chrono::milliseconds kReplyMargin{100};

// How long a reply's first byte may take: the inter-frame time plus kReplyMargin.
std::chrono::milliseconds defaultTimeout(const transport::LineSettings& line);

// The silence after which a reply that is still short counts as ended: the inter-frame time in
// whole milliseconds, rounded up, but at least modbus::kBurstSilence.
std::chrono::milliseconds frameEndSilence(const transport::LineSettings& line);

// Whole milliseconds, rounded up: a shorter gap than asked is never allowed.
std::chrono::milliseconds ceilMs(std::chrono::microseconds time);

} // namespace acquisition
