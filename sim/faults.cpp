#include "faults.h"

#include <algorithm>

namespace sim {

std::vector<Chunk> scheduleReply(Bytes reply, const ReplyFaults& faults, int baud,
                                 std::chrono::nanoseconds start) {
    using namespace std::chrono;
    if (faults.noAnswer || reply.empty()) {
        return {};
    }
    if (faults.badCrc && reply.size() >= 2) {
        reply[reply.size() - 2] ^= 0xFF;
        reply[reply.size() - 1] ^= 0xFF;
    }
    if (faults.shortLength && *faults.shortLength < reply.size()) {
        reply.resize(*faults.shortLength);
    }
    if (reply.empty()) {
        return {};
    }

    const std::size_t pieces = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(faults.pieces, 1)), 1, reply.size());
    const nanoseconds byteTime =
        faults.lineTime && baud > 0 ? nanoseconds(10'000'000'000LL / baud) : nanoseconds(0);
    const nanoseconds begin = start + faults.delay;

    std::vector<Chunk> chunks;
    std::size_t at = 0;
    for (std::size_t p = 0; p < pieces; ++p) {
        // Sizes differ by at most one, the larger ones first.
        const std::size_t size = reply.size() / pieces + (p < reply.size() % pieces ? 1 : 0);
        const nanoseconds pieceStart = begin + static_cast<std::int64_t>(p) * faults.pieceGap;
        if (byteTime > nanoseconds(0)) {
            // A byte is on the tool's side only once its stop bit is through.
            for (std::size_t j = 0; j < size; ++j) {
                const auto onLine = static_cast<std::int64_t>(at + j + 1);
                chunks.push_back({pieceStart + onLine * byteTime, {reply[at + j]}});
            }
        } else {
            chunks.push_back(
                {pieceStart, Bytes(reply.begin() + static_cast<std::ptrdiff_t>(at),
                                   reply.begin() + static_cast<std::ptrdiff_t>(at + size))});
        }
        at += size;
    }
    return chunks;
}

} // namespace sim
