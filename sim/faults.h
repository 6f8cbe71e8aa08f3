#pragma once

#include "module.h"

#include <chrono>
#include <cstddef>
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
    std::optional<std::size_t> shortLength; // send only this many first bytes
};

// Bytes to be written once `due` has come.
struct Chunk {
    std::chrono::nanoseconds due{};
    Bytes bytes;
};

// The reply as it is to go on the line, starting at `start`, in order of `due`.
std::vector<Chunk> scheduleReply(Bytes reply, const ReplyFaults& faults, int baud,
                                 std::chrono::nanoseconds start);

} // namespace sim
