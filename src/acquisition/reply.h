#pragma once

#include "record.h"
#include "rtuframe.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace acquisition {

using Bytes = std::vector<std::uint8_t>;

// How long a reply must be, judged from what has arrived of it.
using ReplyLength = std::function<std::size_t(std::span<const std::uint8_t> received)>;

struct ReadReply {
    Status status = Status::Timeout;
    std::vector<std::uint16_t> registers; // only for Ok
    std::uint8_t exceptionCode = 0;       // only for Exception
};

// The reply to a read as the master cut it (at its length or at the silence after it);
// nothing received is a timeout.
ReadReply readOutcome(const modbus::RegisterRead& request, std::span<const std::uint8_t> reply);

// Whether asking again may bring a better reply: not after a good one, nor after the module's
// own refusal (an exception), which it would repeat.
constexpr bool worthRetrying(Status status) {
    return status != Status::Ok && status != Status::Exception;
}

// The readings that registers read from `start` hold. The module's map: start 0 and 1 both
// begin at channel 1's temperature, start s at channel s's; registers past channel 12 drop.
std::array<std::optional<int>, rx4480k::kReadings>
readingsOf(std::span<const std::uint16_t> registers, std::uint16_t start);

} // namespace acquisition
