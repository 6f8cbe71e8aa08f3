#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace serial {

// The kernel's RS-485 mode (TIOCSRS485): the driver itself drives RTS, which turns the
// adapter's transmitter on, while it sends, and back when the last bit is out. For adapters
// and UARTs that wire the driver enable to RTS (Raspberry Pi HATs, industrial PCs' ports, some
// FTDI and CH340 boards); adapters that turn around by themselves need none.
struct Rs485 {
    bool enabled = false;
    bool rtsHighOnSend = true;           // "low": an adapter whose enable is active low
    std::chrono::milliseconds before{0}; // after RTS turns, before the first bit
    std::chrono::milliseconds after{0};  // after the last bit, before RTS turns back
    friend bool operator==(const Rs485&, const Rs485&) = default;
};

// The most the kernel waits either side of a frame.
constexpr std::chrono::milliseconds kMaxRs485Delay{100};

struct ParsedRs485 {
    std::optional<Rs485> rs485; // none on error
    std::string error;
};

// "off", or "high" or "low" (RTS while sending) with up to two delays: "high,1ms,2ms".
ParsedRs485 parseRs485(std::string_view text);

// The inverse: "off", "high", "low,1ms,0ms".
std::string formatRs485(const Rs485& rs485);

} // namespace serial
