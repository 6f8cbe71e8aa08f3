#include "sim/faults.h"

#include <algorithm>

namespace sim {

std::chrono::nanoseconds replyStart(const ReplyFaults& faults, int baud,
                                    std::chrono::nanoseconds received,
                                    std::chrono::nanoseconds lineFree) {
    if (!faults.lineTime || baud <= 0) {
        return std::max(received, lineFree);
    }
    // 9600 baud, 10 bits a character: 1.0417 ms a character, 3.5 characters = 3.646 ms. For
    // 24 registers: request 8 bytes (8.333 ms) + silence (3.646 ms) + reply 53 bytes
    // (55.208 ms) = 67.19 ms from the request's first byte to the reply's last, and another
    // silence before the next request can start. At 38400: 61 bytes (15.885 ms) + 1.75 ms.
    const std::chrono::nanoseconds silence = frameSilence(baud);
    const std::chrono::nanoseconds requestStart = std::max(received, lineFree + silence);
    return requestStart + static_cast<std::int64_t>(modbus::kRequestLength) * characterTime(baud) +
           silence;
}

Bytes busyOrNot(Bytes reply, const ReplyFaults& faults, std::uint64_t n) {
    if (faults.busyEvery <= 0 || n % static_cast<std::uint64_t>(faults.busyEvery) != 0 ||
        reply.size() < 2) {
        return reply;
    }
    return exceptionReply(reply[0], reply[1], modbus::kServerBusy);
}

namespace {

// A USB adapter's latency timer hands on what it holds every `period` after the reply began:
// each chunk waits for the next tick, and chunks of one tick go together.
std::vector<Chunk> batched(std::vector<Chunk> chunks, std::chrono::nanoseconds begin,
                           std::chrono::nanoseconds period) {
    std::vector<Chunk> batches;
    for (Chunk& chunk : chunks) {
        const auto ticks = (chunk.due - begin + period - std::chrono::nanoseconds(1)) / period;
        const std::chrono::nanoseconds due = begin + std::max<std::int64_t>(ticks, 1) * period;
        if (!batches.empty() && batches.back().due == due) {
            batches.back().bytes.insert(batches.back().bytes.end(), chunk.bytes.begin(),
                                        chunk.bytes.end());
        } else {
            batches.push_back({due, std::move(chunk.bytes)});
        }
    }
    return batches;
}

} // namespace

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
    if (faults.stray) {
        reply.insert(reply.begin(), *faults.stray);
    }

    const std::size_t pieces = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(faults.pieces, 1)), 1, reply.size());
    const nanoseconds byteTime = faults.lineTime ? characterTime(baud) : nanoseconds(0);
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
    if (faults.latencyTimer > milliseconds(0)) {
        return batched(std::move(chunks), begin, faults.latencyTimer);
    }
    return chunks;
}

} // namespace sim
