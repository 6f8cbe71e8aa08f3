#pragma once

#include "modbus/replystart.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace app {

// Where, in the bytes buffered since a request, the window finds the module's reply. Its
// decode goes by byte position, so it must start where the reply does: past the adapter's
// echo of the request and past bytes that cannot start a reply.
struct FoundReply {
    std::size_t shownFrom = 0; // the module's bytes begin here, after the echo
    std::size_t frameAt = 0;   // the reply's first byte, where the decode starts
    std::size_t missing = 0;   // bytes still to come for the whole reply; 0: decode now
};

// `expected`: the reply's length as the window expects it. `station` as asked; none for the
// address query, whose reply names a station not known yet (then only an echo is passed
// over). Bytes before the reply are passed over only where a sound frame is found past them
// by its CRC (or is still to come past bytes that start none); otherwise the reply is where
// it always was, at the front, and decoded by position as ever.
FoundReply findReply(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> request,
                     std::size_t expected, std::optional<std::uint8_t> station,
                     modbus::Echo echo = modbus::Echo::Auto);

} // namespace app
