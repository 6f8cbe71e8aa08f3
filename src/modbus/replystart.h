#pragma once

#include "modbus/rtuframe.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Where a reply begins among the bytes that come back after a request: past the request's own
// echo (an RS-485 adapter whose receiver stays on while it sends) and past bytes that cannot
// start it (a driver's glitch at the turnaround). Plain C++.
namespace modbus {

enum class Echo {
    Auto, // bytes that arrive first and equal the request just written are its echo
    On,   // the first bytes, as many as the request's, are its echo whatever they hold
    Off,  // nothing is taken for an echo
};

// "auto", "on" or "off", as the options name them; nothing for any other text.
std::optional<Echo> echoNamed(std::string_view name);

struct ReplyStart {
    std::size_t echo = 0;    // the echo's bytes at the front: none or the request's length
    std::size_t skipped = 0; // bytes after the echo that cannot start the reply
    bool waiting = false;    // what came may still be the echo: too few bytes to tell
};

// `station` and `function` as asked; without a station no byte is passed over (the address
// query, whose reply names a station not known yet). A reply starts with the station and
// then the function, with or without the exception bit.
ReplyStart findReplyStart(std::span<const std::uint8_t> request,
                          std::span<const std::uint8_t> received, Echo echo,
                          std::optional<std::uint8_t> station, std::uint8_t function);

// Whether the bytes can be the start of a reply of the station and function: the station,
// then (once it is in) the function with or without the exception bit.
bool canStartReply(std::span<const std::uint8_t> bytes, std::uint8_t station,
                   std::uint8_t function);

// A sound reply to `read` that begins after offset 0 (its CRC holds over the length its first
// bytes give), for a front that is not one; `pendingAt` the first possible start that has come
// whose bytes are not all in yet.
struct FrameSearch {
    std::optional<std::size_t> at;
    std::optional<std::size_t> pendingAt;
};
FrameSearch findLaterReply(const RegisterRead& read, std::span<const std::uint8_t> received);

} // namespace modbus
