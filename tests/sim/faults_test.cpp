/*
 * Checks how a simulated reply is put on the line, and when. replyStart() gives the time a reply
 * may begin, scheduleReply() turns the reply bytes and the chosen faults into chunks with due
 * times from there on, and busyOrNot() swaps a reply for a busy exception. Times are passed in and
 * returned as plain nanoseconds, so nothing here sleeps or reads a clock.
 */
#include "sim/faults.h"

#include <gtest/gtest.h>

#include <string>

namespace sim {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// A read reply of two registers: 9 bytes.
const Bytes kReply = modbus::withCrc(Bytes{0x01, 0x03, 0x04, 0x09, 0x29, 0x17, 0x70});

// Joins the chunks in order, so that the bytes sent can be checked apart from how they were split.
Bytes joined(const std::vector<Chunk>& chunks) {
    Bytes all;
    for (const Chunk& c : chunks) {
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    }
    return all;
}

struct Expected {
    std::chrono::nanoseconds due;
    std::size_t size;
};

struct ScheduleCase {
    std::string name;
    ReplyFaults faults;
    int baud;
    Bytes bytes;                  // what goes on the line, all chunks together
    std::vector<Expected> chunks; // due relative to the start
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside the struct. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const ScheduleCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds the faults within an expression, so that a table row names only the fields it is about
// and the others keep their defaults.
ReplyFaults faults(auto&& set) {
    ReplyFaults f;
    set(f);
    return f;
}

Bytes flippedCrc() {
    Bytes b = kReply;
    // Bytes 7 and 8 are the CRC, behind the seven bytes of content in kReply.
    b[7] ^= 0xFF;
    b[8] ^= 0xFF;
    return b;
}

// n must not be larger than bytes.size(), or the end iterator would lie outside the buffer.
Bytes firstOf(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes first(std::size_t n) {
    return firstOf(kReply, n);
}

class SimSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(SimSchedule, BytesAndTimes) {
    const ScheduleCase& c = GetParam();
    // A start other than zero shows that due times are counted from it. With zero, a schedule that
    // ignored the start would pass as well.
    const nanoseconds start = 1234567ns;
    const std::vector<Chunk> chunks = scheduleReply(kReply, c.faults, c.baud, start);
    EXPECT_EQ(joined(chunks), c.bytes);
    // The loop below indexes both lists, so a different count has to end the test here.
    ASSERT_EQ(chunks.size(), c.chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].due - start, c.chunks[i].due) << "chunk " << i;
        EXPECT_EQ(chunks[i].bytes.size(), c.chunks[i].size) << "chunk " << i;
    }
}

// At 10 bits a byte: 9600 baud is 1041666 ns a byte, 19200 is 520833.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimSchedule,
    ::testing::Values(
        ScheduleCase{"Plain", {}, 9600, kReply, {{0ns, 9}}},
        ScheduleCase{"Delay", faults([](auto& f) { f.delay = 250ms; }), 9600, kReply, {{250ms, 9}}},
        ScheduleCase{"ThreePieces",
                     faults([](auto& f) { f.pieces = 3; }),
                     9600,
                     kReply,
                     {{0ms, 3}, {20ms, 3}, {40ms, 3}}},
        ScheduleCase{"FourPiecesUneven",
                     faults([](auto& f) {
                         // Nine bytes in four pieces are two each with one left over, which goes
                         // to the first piece: 3, 2, 2, 2. The gap runs from the start of one
                         // piece to the start of the next.
                         f.pieces = 4;
                         f.pieceGap = 5ms;
                     }),
                     9600,
                     kReply,
                     {{0ms, 3}, {5ms, 2}, {10ms, 2}, {15ms, 2}}},
        ScheduleCase{"MorePiecesThanBytes",
                     faults([](auto& f) { f.pieces = 50; }),
                     9600,
                     kReply,
                     {{0ms, 1},
                      {20ms, 1},
                      {40ms, 1},
                      {60ms, 1},
                      {80ms, 1},
                      {100ms, 1},
                      {120ms, 1},
                      {140ms, 1},
                      {160ms, 1}}},
        ScheduleCase{
            "BadCrc", faults([](auto& f) { f.badCrc = true; }), 9600, flippedCrc(), {{0ns, 9}}},
        ScheduleCase{
            "Short", faults([](auto& f) { f.shortLength = 4; }), 9600, first(4), {{0ns, 4}}},
        ScheduleCase{"ShortLongerThanReply",
                     faults([](auto& f) { f.shortLength = 40; }),
                     9600,
                     kReply,
                     {{0ns, 9}}},
        ScheduleCase{"ShortZero", faults([](auto& f) { f.shortLength = 0; }), 9600, {}, {}},
        ScheduleCase{"ShortKeepsFlippedCrcByte",
                     faults([](auto& f) {
                         // The CRC is spoilt before the reply is cut, so the last of the eight
                         // bytes is the first CRC byte, already flipped.
                         f.badCrc = true;
                         f.shortLength = 8;
                     }),
                     9600,
                     firstOf(flippedCrc(), 8),
                     {{0ns, 8}}},
        ScheduleCase{"NoAnswer", faults([](auto& f) { f.noAnswer = true; }), 9600, {}, {}},
        ScheduleCase{"StrayByte",
                     faults([](auto& f) { f.stray = 0xFF; }),
                     9600,
                     [] {
                         // The stray byte goes in front of the reply and in the same chunk, hence
                         // 1 + 9 = 10 bytes.
                         Bytes b{0xFF};
                         b.insert(b.end(), kReply.begin(), kReply.end());
                         return b;
                     }(),
                     {{0ns, 10}}},
        // 9 bytes at 9600 take 9.4 ms: all handed on at the first tick.
        ScheduleCase{"LatencyTimerOneBatch",
                     faults([](auto& f) {
                         f.lineTime = true;
                         f.latencyTimer = 16ms;
                     }),
                     9600,
                     kReply,
                     {{16ms, 9}}},
        // At 1200 baud a byte is 8.33 ms: bytes 1 and 2 by the first tick, 3 and 4 by the
        // second (their stop bits at 25 and 33.3 ms), and so on.
        ScheduleCase{"LatencyTimerBatches1200",
                     faults([](auto& f) {
                         // A byte is handed on at the first 16 ms tick after its end. Byte 1 ends
                         // at 8.33 ms and goes at 16 ms; byte 2 ends at 16.67 ms, just misses that
                         // tick and goes at 32 ms with byte 3, which ends at 25 ms.
                         f.lineTime = true;
                         f.latencyTimer = 16ms;
                     }),
                     1200,
                     kReply,
                     {{16ms, 1}, {32ms, 2}, {48ms, 2}, {64ms, 2}, {80ms, 2}}},
        ScheduleCase{"LineTime9600",
                     faults([](auto& f) { f.lineTime = true; }),
                     9600,
                     kReply,
                     {{1041666ns, 1},
                      {2 * 1041666ns, 1},
                      {3 * 1041666ns, 1},
                      {4 * 1041666ns, 1},
                      {5 * 1041666ns, 1},
                      {6 * 1041666ns, 1},
                      {7 * 1041666ns, 1},
                      {8 * 1041666ns, 1},
                      {9 * 1041666ns, 1}}},
        ScheduleCase{"LineTimeDelayPieces19200",
                     faults(
                         [](auto& f) {
                             // The reply is cut to four bytes first and then split into two pieces
                             // of two. With line time each byte is a chunk of its own. The second
                             // piece adds the default gap of 20 ms to the delay while the byte
                             // count runs on, so byte 3 is due at 120 ms plus three byte times.
                             f.lineTime = true;
                             f.delay = 100ms;
                             f.pieces = 2;
                             f.shortLength = 4;
                         }),
                     19200,
                     first(4),
                     {{100ms + 520833ns, 1},
                      {100ms + 2 * 520833ns, 1},
                      {120ms + 3 * 520833ns, 1},
                      {120ms + 4 * 520833ns, 1}}}),
    [](const auto& tested) { return tested.param.name; });

ReplyFaults lineTime() {
    ReplyFaults f;
    f.lineTime = true;
    return f;
}

// Characters of 10 bits, in seconds, worked out apart from the code.
double characters(double n, int baud) {
    return n * 10 / baud;
}

double seconds(nanoseconds t) {
    return std::chrono::duration<double>(t).count();
}

TEST(SimLineTime, FrameSilenceIsThreeAndAHalfCharactersUpTo19200) {
    // The tolerance is one nanosecond, so the silence cannot be worked out from a truncated
    // character time: 3.5 times 1041666 ns is 3645831 ns, over 2 ns short of the exact value.
    EXPECT_NEAR(seconds(frameSilence(9600)), characters(3.5, 9600), 1e-9);
    EXPECT_NEAR(seconds(frameSilence(19200)), characters(3.5, 19200), 1e-9);
    // Above 19200 the silence is fixed and no longer follows the rate. One baud more drops it from
    // about 1.82 ms to 1.75 ms.
    EXPECT_EQ(frameSilence(19201), 1750us);
    EXPECT_EQ(frameSilence(115200), 1750us);
}

struct RoundTripCase {
    int baud;
    double floor; // seconds from the request's first byte to the reply's last, 24 registers
};

class SimRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SimRoundTrip, MatchesARealLine) {
    const auto [baud, floor] = GetParam();
    // Only the length matters here: 24 registers of two bytes and five bytes around them make 53.
    const Bytes reply(modbus::expectedReplyLength(24), 0x00);
    const nanoseconds received = 1s;
    const auto chunks =
        scheduleReply(reply, lineTime(), baud, replyStart(lineTime(), baud, received, 0ns));
    // One chunk a byte, so the last chunk's due time is the end of the reply. The 70 ns allowed
    // below cover the 8 + 53 characters, each up to 1 ns short, and the silence.
    ASSERT_EQ(chunks.size(), reply.size());
    // Integer nanoseconds a character: at most one short a byte.
    EXPECT_NEAR(seconds(chunks.back().due - received), floor, 70e-9);
}

// 8 request bytes, the silence, 53 reply bytes: 67.2, 33.6 and 17.6 ms.
INSTANTIATE_TEST_SUITE_P(Bauds, SimRoundTrip,
                         ::testing::Values(RoundTripCase{9600, characters(8 + 3.5 + 53, 9600)},
                                           RoundTripCase{19200, characters(8 + 3.5 + 53, 19200)},
                                           RoundTripCase{38400,
                                                         characters(8 + 53, 38400) + 1.75e-3}));

TEST(SimLineTime, NextRequestWaitsForTheSilenceAfterTheReply) {
    const nanoseconds lineFree = 2s;
    const nanoseconds silence = frameSilence(9600);
    const nanoseconds request = 8 * characterTime(9600);
    // Sent the moment the reply was in, or while it was still coming: it starts after the
    // silence, as a master on a real line must wait.
    for (const nanoseconds received : {lineFree, lineFree - 10ms, lineFree + silence - 1ns}) {
        // Two silences are counted, one before the request and one between request and reply. At
        // 9600 baud that is 3.65 + 8.33 + 3.65 ms, about 15.6 ms after the line was free. The last
        // case arrives 1 ns before the first silence ends and still gets the same start.
        EXPECT_EQ(replyStart(lineTime(), 9600, received, lineFree),
                  lineFree + silence + request + silence);
    }
    // Sent well after: it starts when sent.
    EXPECT_EQ(replyStart(lineTime(), 9600, lineFree + 1s, lineFree),
              lineFree + 1s + request + silence);
}

TEST(SimLineTime, WithoutItRepliesStartAtOnceOrWhenTheLineIsFree) {
    // Without line time the baud rate plays no part: the start is the later of the two times.
    EXPECT_EQ(replyStart(ReplyFaults{}, 9600, 5ms, 3ms), 5ms);
    EXPECT_EQ(replyStart(ReplyFaults{}, 9600, 5ms, 8ms), 8ms);
}

// Every k-th request, the first included, is answered "busy" for the same station and
// function; the others as they were.
TEST(SimBusy, EveryKthRequest) {
    ReplyFaults f;
    f.busyEvery = 3;
    // 0x83 is function 0x03 with the high bit set, which marks an exception in Modbus, and 6 is
    // its code for a busy device.
    const Bytes busy = modbus::withCrc(Bytes{0x01, 0x83, 0x06});
    for (std::uint64_t n = 0; n < 7; ++n) {
        // Requests are counted from 0, so with k = 3 the numbers 0, 3 and 6 are busy.
        EXPECT_EQ(busyOrNot(kReply, f, n), n % 3 == 0 ? busy : kReply) << n;
    }
    // With busyEvery left at its default no request is busy, not even number 0, which any k would
    // hit.
    EXPECT_EQ(busyOrNot(kReply, ReplyFaults{}, 0), kReply);
}

TEST(SimSchedule, NothingForAnEmptyReply) {
    // An empty reply gives no chunk at all, rather than one chunk without bytes.
    EXPECT_TRUE(scheduleReply({}, ReplyFaults{}, 9600, 0ns).empty());
}

TEST(SimSchedule, BadCrcIsNoLongerValid) {
    ReplyFaults f;
    f.badCrc = true;
    const Bytes sent = joined(scheduleReply(kReply, f, 9600, 0ns));
    // Makes sure the reply was valid to begin with, so that the next check can only be met by the
    // fault.
    ASSERT_TRUE(modbus::hasValidCrc(kReply));
    EXPECT_FALSE(modbus::hasValidCrc(sent));
}

} // namespace
} // namespace sim
