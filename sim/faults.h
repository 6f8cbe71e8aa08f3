#pragma once

#include "sim/module.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Ways to misbehave, so that the tool's handling of a bad line can be tried.
struct ReplyFaults {
    std::chrono::milliseconds delay{0};
    bool lineTime = false; // each byte takes 10 bit times at the baud rate
    int pieces = 1;
    std::chrono::milliseconds pieceGap{20};
    bool noAnswer = false;
    bool badCrc = false;
    std::optional<std::size_t> shortLength;    // send only this many first bytes
    std::optional<std::uint8_t> stray;         // a byte on the line before each reply
    std::chrono::milliseconds latencyTimer{0}; // a USB adapter's: bytes handed on in batches
    int busyEvery = 0; // every k-th request, the first included, answered "busy" (exception 6)
};

// The reply in place of `reply` to the `n`-th request (from 0) a module answers: the
// exception "server busy" on busy turns.
Bytes busyOrNot(Bytes reply, const ReplyFaults& faults, std::uint64_t n);

// Bytes to be written once `due` has come.
struct Chunk {
    std::chrono::nanoseconds due{};
    Bytes bytes;
};

// When the reply to a request received at `received` starts on the line, the previous reply
// having ended at `lineFree`. Over a pty a request arrives at once; with lineTime it is taken
// to start on the line then (or once the line has been silent for 3.5 characters after the
// previous reply), and the module answers after its 8 bytes and another 3.5 characters.
std::chrono::nanoseconds replyStart(const ReplyFaults& faults, int baud,
                                    std::chrono::nanoseconds received,
                                    std::chrono::nanoseconds lineFree);

// The reply as it is to go on the line, starting at `start`, in order of `due`.
std::vector<Chunk> scheduleReply(Bytes reply, const ReplyFaults& faults, int baud,
                                 std::chrono::nanoseconds start);

} // namespace sim
