#pragma once

#include "acquisition/record.h"
#include "modbus/rtuframe.h"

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
    std::uint8_t exceptionCode = 0;       // for Exception and the gateway's statuses
};

// The reply to a read as the master cut it (at its length or at the silence after it);
// nothing received is a timeout.
ReadReply readOutcome(const modbus::RegisterRead& request, std::span<const std::uint8_t> reply);

// The record's status and exception code as the verdict gives them.
void applyVerdict(Record& record, const ReadReply& verdict);

// Whether asking again may bring a better reply: not after a good one, nor after a refusal
// that would be repeated (an exception, the gateway's missing path); a busy server and a
// gateway whose station did not answer may do better the next time.
constexpr bool worthRetrying(const ReadReply& reply) {
    switch (reply.status) {
    case Status::Ok:
    case Status::GatewayPath:
        return false;
    case Status::Exception:
        return reply.exceptionCode == modbus::kServerBusy;
    default:
        return true;
    }
}

// The readings that registers read from `start` hold. The module's map: start 0 and 1 both
// begin at channel 1's temperature, start s at channel s's; registers past the last channel
// drop.
rx4480k::Readings readingsOf(std::span<const std::uint16_t> registers, std::uint16_t start);

} // namespace acquisition
