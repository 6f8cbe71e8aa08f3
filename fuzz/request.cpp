// The simulator's request framing: bytes in pieces, some apart by more than the silence gap,
// against a plain model of the rules: a partial request is forgotten after a silence longer
// than the gap; from the front, eight bytes whose CRC holds are a request, else one byte is
// dropped. Each request is answered by the first of the modules on the line that answers it,
// as a module answers, with CRCs computed bit by bit.
#include "input.h"
#include "sim/module.h"
#include "sim/readings.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::nanoseconds;

// Each step shifts out the low bit and applies 0xA001 if that bit was 1. For a first byte of 0x01,
// 0xFFFF becomes 0xFFFE, then 0x7FFF after one bit and 0x9FFE after the second.
std::uint16_t crc(std::span<const std::uint8_t> bytes) {
    std::uint16_t value = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        value ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) != 0 ? static_cast<std::uint16_t>((value >> 1) ^ 0xA001)
                                     : static_cast<std::uint16_t>(value >> 1);
        }
    }
    return value;
}

// The CRC goes out low byte first, unlike the registers, which are high byte first.
Bytes closed(Bytes bytes) {
    const std::uint16_t value = crc(bytes);
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    return bytes;
}

// The frame must hold at least two bytes, or the subtraction wraps; the caller passes eight.
bool crcHolds(const Bytes& frame) {
    const std::uint16_t value = crc(std::span(frame).first(frame.size() - 2));
    return frame[frame.size() - 2] == (value & 0xFF) && frame[frame.size() - 1] == (value >> 8);
}

Bytes answer(const Bytes& q, std::uint8_t station, const sim::Readings& readings) {
    // This exact frame is matched before the station test, so a module answers it whatever its
    // station and gives that station in the reply. With several modules on the line, the first one
    // answers.
    if (q == Bytes{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x99, 0xFE}) {
        return closed({0xFA, 0x25, 0x01, station});
    }
    // Empty means silence, which lets the caller try the next module.
    if (q[0] != station) {
        return {};
    }
    const std::uint8_t function = q[1];
    // The function is judged before the count: function 6 with a count of 0 gets code 1, not 3.
    if (function != 3 && function != 4) {
        return closed({station, static_cast<std::uint8_t>(function | 0x80), 0x01});
    }
    const int start = q[2] << 8 | q[3];
    const int count = q[4] << 8 | q[5];
    // The limit also keeps the byte count within one byte: 125 registers make 250, while 128 would
    // wrap to 0.
    if (count < 1 || count > 125) {
        return closed({station, static_cast<std::uint8_t>(function | 0x80), 0x03});
    }
    Bytes reply{station, function, static_cast<std::uint8_t>(2 * count)};
    for (int r = 0; r < count; ++r) {
        // Starts 0 and 1 both read from index 0, and start 3 reads from index 4. The time of 0.0
        // has to match the one given to feed below, or the values could differ.
        const std::uint16_t v = readings.value(2 * (std::max(start, 1) - 1) + r, 0.0);
        reply.push_back(static_cast<std::uint8_t>(v >> 8));
        reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return closed(reply);
}

std::string hex(const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        // Two digits, a blank and the terminating zero fill the four characters exactly.
        char two[4];
        std::snprintf(two, sizeof two, "%02X ", b);
        text += two;
    }
    return text;
}

constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    std::vector<std::uint8_t> stations{in.byte()};
    const std::uint8_t flags = in.byte();
    // One to three stations in all: flags of 0x50 give 5 % 3 = 2 extra. Duplicates can occur, and
    // then the earlier module answers.
    for (int extra = (flags >> 4) % 3; extra > 0; --extra) {
        stations.push_back(in.byte());
    }
    // Pieces of eight or more bytes start with a request whose CRC is made to hold.
    const bool makeRequests = (flags & 1) != 0;
    const int baud = kBauds[(flags >> 1) % std::size(kBauds)];
    const nanoseconds gap = sim::silenceGap(baud);
    // The gap must cover 3.5 characters of 10 bits, that is 35 bit times, and never be under 50
    // ms. At 1200 baud 35 bits take 29.2 ms, so the 50 ms floor is the stricter bound at every
    // rate listed.
    if (gap < std::chrono::milliseconds(50) || gap * baud < std::chrono::seconds(35)) {
        mismatch("silence gap " + std::to_string(gap.count()) + " ns at " + std::to_string(baud));
    }

    const sim::Readings readings;
    std::vector<sim::Module> modules;
    // Modules are made in the order of stations, so an index into one is the index into the other
    // and can be compared with Answer::module.
    for (const std::uint8_t station : stations) {
        modules.emplace_back(readings, station);
    }
    sim::StreamHandler handler(modules, gap);
    std::deque<std::uint8_t> pending;
    nanoseconds now{};
    nanoseconds last{};
    while (in.left() > 0) {
        const std::uint8_t header = in.byte();
        // Apart by 0..127 ms, near the gap of 50 ms more often than not.
        now += std::chrono::microseconds(in.byte() * 500 + (header & 0x80 ? 50'000 : 0));
        // The length is 0 to 19, so a piece can be empty, a part of a request, or two requests and
        // some bytes over.
        const auto taken = in.take((header & 0x7F) % 20);
        Bytes piece(taken.begin(), taken.end());
        // Six bytes and their CRC replace the first eight; the rest of the piece stays as it came.
        if (makeRequests && piece.size() >= 8) {
            const Bytes request = closed(Bytes(piece.begin(), piece.begin() + 6));
            std::copy(request.begin(), request.end(), piece.begin());
        }

        std::vector<sim::Answer> expected;
        // A silence of exactly the gap keeps the partial request. This has to come before the new
        // bytes are added, or they would be forgotten too.
        if (!pending.empty() && now - last > gap) {
            pending.clear();
        }
        // An empty piece does not end the silence: with a 50 ms gap, two pauses of 30 ms around
        // one add up to 60 ms and clear what was pending.
        if (!piece.empty()) {
            last = now;
        }
        pending.insert(pending.end(), piece.begin(), piece.end());
        // After a dropped byte the next offset is tried, so a stray byte ahead of a request costs
        // only itself. At most seven bytes remain pending.
        while (pending.size() >= 8) {
            const Bytes front(pending.begin(), pending.begin() + 8);
            if (crcHolds(front)) {
                // The request is used up even if no module answers it.
                pending.erase(pending.begin(), pending.begin() + 8);
                for (std::size_t m = 0; m < stations.size(); ++m) {
                    if (Bytes reply = answer(front, stations[m], readings); !reply.empty()) {
                        expected.push_back({m, std::move(reply)});
                        break;
                    }
                }
            } else {
                pending.pop_front();
            }
        }

        // Empty pieces are fed as well, so that the handler and the model go through the same
        // times.
        const std::vector<sim::Answer> replies = handler.feed(piece, now, 0.0);
        if (replies != expected) {
            std::string what = "piece " + hex(piece) + "at " + std::to_string(now.count()) +
                               " ns: " + std::to_string(replies.size()) + " replies, expected " +
                               std::to_string(expected.size());
            for (std::size_t i = 0; i < std::min(replies.size(), expected.size()); ++i) {
                if (!(replies[i] == expected[i])) {
                    what += "; module " + std::to_string(replies[i].module) + " " +
                            hex(replies[i].reply) + "expected module " +
                            std::to_string(expected[i].module) + " " + hex(expected[i].reply);
                    break;
                }
            }
            mismatch(what);
        }
        // Left-over bytes are compared after each piece, since a difference here might otherwise
        // show only in a later reply, or not at all.
        if (handler.cutter().pending() != pending.size()) {
            mismatch("pending " + std::to_string(handler.cutter().pending()) + ", expected " +
                     std::to_string(pending.size()));
        }
    }
    return 0;
}
