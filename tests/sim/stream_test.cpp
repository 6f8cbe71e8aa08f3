#include "sim/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {
namespace {

using namespace std::chrono_literals;

Bytes request(std::uint8_t station, std::uint16_t start, std::uint16_t count) {
    const modbus::Frame frame =
        modbus::requestFrame({station, modbus::kReadHoldingRegisters, start, count});
    return Bytes(frame.begin(), frame.end());
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(to));
}

const Bytes kA = request(1, 0, 2);
const Bytes kB = request(1, 5, 3);
const Bytes kOther = request(2, 0, 2);
const Bytes kBadA = [] {
    Bytes b = request(1, 0, 2);
    b[7] ^= 0x40;
    return b;
}();

struct Piece {
    std::chrono::milliseconds at;
    Bytes bytes;
};

struct StreamCase {
    std::string name;
    std::vector<Piece> pieces;
    std::vector<Bytes> answered; // requests whose replies are due, in order
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr auto kGap = 50ms;

class SimStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SimStream, RepliesToTheRequestsInTheStream) {
    const StreamCase& c = GetParam();
    const Module module;
    StreamHandler handler(module, kGap);
    std::vector<Bytes> replies;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const auto got = handler.feed(c.pieces[i].bytes, c.pieces[i].at, 0);
        // Nothing may come out before the piece that completes a request.
        if (i + 1 < c.pieces.size() && replies.size() + got.size() > c.answered.size()) {
            FAIL() << "too many replies after piece " << i;
        }
        for (const Answer& answer : got) {
            replies.push_back(answer.reply);
        }
    }
    std::vector<Bytes> expected;
    for (const Bytes& r : c.answered) {
        expected.push_back(module.answer(r, 0));
    }
    EXPECT_EQ(replies, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimStream,
    ::testing::Values(
        StreamCase{"Whole", {{0ms, kA}}, {kA}},
        StreamCase{"OneAndSeven", {{0ms, slice(kA, 0, 1)}, {1ms, slice(kA, 1, 8)}}, {kA}},
        StreamCase{"ThreeAndFive", {{0ms, slice(kA, 0, 3)}, {2ms, slice(kA, 3, 8)}}, {kA}},
        StreamCase{"SevenAndOne", {{0ms, slice(kA, 0, 7)}, {2ms, slice(kA, 7, 8)}}, {kA}},
        StreamCase{"ByteByByte",
                   {{0ms, slice(kA, 0, 1)},
                    {5ms, slice(kA, 1, 2)},
                    {10ms, slice(kA, 2, 3)},
                    {15ms, slice(kA, 3, 4)},
                    {20ms, slice(kA, 4, 5)},
                    {25ms, slice(kA, 5, 6)},
                    {30ms, slice(kA, 6, 7)},
                    {35ms, slice(kA, 7, 8)}},
                   {kA}},
        StreamCase{"TwoInOnePiece", {{0ms, join({kA, kB})}}, {kA, kB}},
        StreamCase{"TwoAcrossPieces",
                   {{0ms, join({kA, slice(kB, 0, 4)})}, {1ms, slice(kB, 4, 8)}},
                   {kA, kB}},
        StreamCase{"OneGarbageByte", {{0ms, join({{0x55}, kA})}}, {kA}},
        StreamCase{"ThreeGarbageBytes", {{0ms, join({{0x00, 0xFF, 0x01}, kA})}}, {kA}},
        StreamCase{"NineGarbageBytes",
                   {{0ms, {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x7E}}, {1ms, kA}},
                   {kA}},
        StreamCase{"BadCrcThenGood", {{0ms, join({kBadA, kB})}}, {kB}},
        StreamCase{"OtherStationThenOurs", {{0ms, join({kOther, kA})}}, {kA}},
        StreamCase{
            "PartialForgottenAfterGap", {{0ms, slice(kA, 0, 5)}, {51ms, slice(kA, 5, 8)}}, {}},
        StreamCase{"PartialKeptWithinGap", {{0ms, slice(kA, 0, 5)}, {49ms, slice(kA, 5, 8)}}, {kA}},
        StreamCase{"GapMeasuredFromLastByte",
                   {{0ms, slice(kA, 0, 2)}, {40ms, slice(kA, 2, 5)}, {80ms, slice(kA, 5, 8)}},
                   {kA}},
        StreamCase{"PartialThenFreshRequestAfterGap", {{0ms, slice(kB, 0, 5)}, {200ms, kA}}, {kA}},
        StreamCase{"PartialThenFreshRequestWithinGap", {{0ms, slice(kB, 0, 5)}, {10ms, kA}}, {kA}}),
    [](const auto& tested) { return tested.param.name; });

TEST(SimStream, NothingLeftPendingAfterCompleteRequests) {
    RequestCutter cutter(kGap);
    EXPECT_EQ(cutter.feed(join({kA, kB}), 0ns).size(), 2U);
    EXPECT_EQ(cutter.pending(), 0U);
    EXPECT_TRUE(cutter.feed(slice(kA, 0, 6), 1ms).empty());
    EXPECT_EQ(cutter.pending(), 6U);
    cutter.clear();
    EXPECT_TRUE(cutter.feed(slice(kA, 6, 8), 2ms).empty());
}

TEST(SimStream, GarbageNeverGrowsTheBufferBeyondOneRequest) {
    RequestCutter cutter(kGap);
    Bytes garbage(1000);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    const auto found = cutter.feed(garbage, 0ns);
    EXPECT_LT(cutter.pending(), modbus::kRequestLength);
    for (const modbus::Frame& r : found) {
        EXPECT_TRUE(modbus::hasValidCrc(r));
    }
}

TEST(SimStream, SeveralModulesEachAnswerForTheirStation) {
    const std::vector<Module> modules = {Module(Readings(10), 1), Module(Readings(11), 2),
                                         Module(Readings(12), 5)};
    StreamHandler handler(modules, kGap);
    const Bytes one = request(1, 0, 24);
    const Bytes two = request(2, 0, 24);
    const Bytes three = request(3, 0, 24);
    const Bytes five = request(5, 0, 24);
    const auto answers = handler.feed(join({five, three, one, two}), 0ms, 60);
    const std::vector<Answer> want = {
        {2, modules[2].answer(five, 60)},
        {0, modules[0].answer(one, 60)},
        {1, modules[1].answer(two, 60)},
    };
    EXPECT_EQ(answers, want);
    ASSERT_EQ(answers.size(), 3U);
    // Same map, own readings: the register bytes differ between stations.
    EXPECT_NE(Bytes(answers[1].reply.begin() + 3, answers[1].reply.end() - 2),
              Bytes(answers[2].reply.begin() + 3, answers[2].reply.end() - 2));
}

TEST(SimStream, OnlyTheFirstModuleAnswersTheAddressQuery) {
    StreamHandler handler({Module(Readings{}, 7), Module(Readings{}, 3)}, kGap);
    const Bytes query(rx4480k::kAddressQuery.begin(), rx4480k::kAddressQuery.end());
    const auto answers = handler.feed(query, 0ms, 0);
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].module, 0U);
    EXPECT_EQ(rx4480k::addressReplyStation(answers[0].reply), 7);
}

struct GapCase {
    int baud;
    std::chrono::nanoseconds expected;
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.baud << " baud";
}

class SimSilenceGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(SimSilenceGap, AtLeastFiftyMilliseconds) {
    EXPECT_EQ(silenceGap(GetParam().baud), GetParam().expected);
}

// 3.5 characters of 10 bits: 35 bit times.
INSTANTIATE_TEST_SUITE_P(Cases, SimSilenceGap,
                         ::testing::Values(GapCase{9600, 50ms}, GapCase{115200, 50ms},
                                           GapCase{0, 50ms}, GapCase{700, 50ms},
                                           GapCase{350, 100ms}, GapCase{100, 350ms}));

} // namespace
} // namespace sim
