#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace sim {
namespace {

using namespace std::chrono_literals;

ParsedOptions parse(const std::vector<std::string_view>& args) {
    return parseOptions(args);
}

struct GoodCase {
    std::string name;
    std::vector<std::string_view> args;
    std::function<void(const Options&)> check;
};

void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.name;
}

class SimOptions : public ::testing::TestWithParam<GoodCase> {};

TEST_P(SimOptions, Parsed) {
    const ParsedOptions p = parse(GetParam().args);
    ASSERT_TRUE(p.options) << p.error;
    GetParam().check(*p.options);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimOptions,
    ::testing::Values(GoodCase{"Defaults",
                               {},
                               [](const Options& o) {
                                   EXPECT_TRUE(o.dir.empty());
                                   EXPECT_FALSE(o.port);
                                   EXPECT_FALSE(o.baud);
                                   EXPECT_EQ(o.station, 1);
                                   EXPECT_EQ(o.seed, kDefaultSeed);
                                   EXPECT_FALSE(o.frozen);
                                   EXPECT_FALSE(o.help);
                                   EXPECT_EQ(o.faults.delay, 0ms);
                                   EXPECT_EQ(o.faults.pieces, 1);
                                   EXPECT_FALSE(o.faults.lineTime || o.faults.noAnswer ||
                                                o.faults.badCrc);
                                   EXPECT_FALSE(o.faults.shortLength);
                               }},
                      GoodCase{
                          "Line",
                          {"--dir", "/tmp/x", "--port", "7", "--station=12", "--baud", "19200"},
                          [](const Options& o) {
                              EXPECT_EQ(o.dir, "/tmp/x");
                              EXPECT_EQ(o.port, 7);
                              EXPECT_EQ(o.station, 12);
                              EXPECT_EQ(o.baud, 19200);
                          }},
                      GoodCase{"Readings",
                               {"--seed", "18446744073709551615", "--frozen", "--verbose"},
                               [](const Options& o) {
                                   EXPECT_EQ(o.seed, 18446744073709551615ULL);
                                   EXPECT_TRUE(o.frozen);
                                   EXPECT_TRUE(o.verbose);
                               }},
                      GoodCase{"Faults",
                               {"--delay", "1500", "--line-time", "--pieces=3", "--piece-gap", "7",
                                "--no-answer", "--bad-crc", "--short", "5"},
                               [](const Options& o) {
                                   EXPECT_EQ(o.faults.delay, 1500ms);
                                   EXPECT_TRUE(o.faults.lineTime);
                                   EXPECT_EQ(o.faults.pieces, 3);
                                   EXPECT_EQ(o.faults.pieceGap, 7ms);
                                   EXPECT_TRUE(o.faults.noAnswer);
                                   EXPECT_TRUE(o.faults.badCrc);
                                   EXPECT_EQ(o.faults.shortLength, 5U);
                               }},
                      GoodCase{"Limits",
                               {"--port", "255", "--station", "255"},
                               [](const Options& o) {
                                   EXPECT_EQ(o.port, 255);
                                   EXPECT_EQ(o.station, 255);
                               }},
                      GoodCase{"Help", {"--help"}, [](const Options& o) { EXPECT_TRUE(o.help); }}),
    [](const auto& tested) { return tested.param.name; });

struct BadCase {
    std::string name;
    std::vector<std::string_view> args;
    std::string mentions;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class SimBadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimBadOptions, Refused) {
    const ParsedOptions p = parse(GetParam().args);
    EXPECT_FALSE(p.options);
    EXPECT_NE(p.error.find(GetParam().mentions), std::string::npos) << p.error;
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBadOptions,
                         ::testing::Values(BadCase{"Unknown", {"--colour"}, "--colour"},
                                           BadCase{"Positional", {"com4"}, "com4"},
                                           BadCase{"MissingValue", {"--port"}, "needs a value"},
                                           BadCase{"PortZero", {"--port", "0"}, "--port"},
                                           BadCase{"Port256", {"--port", "256"}, "--port"},
                                           BadCase{"PortText", {"--port", "4x"}, "--port"},
                                           BadCase{"StationZero", {"--station", "0"}, "--station"},
                                           BadCase{"Station256", {"--station=256"}, "--station"},
                                           BadCase{"BaudZero", {"--baud", "0"}, "--baud"},
                                           BadCase{"PiecesZero", {"--pieces", "0"}, "--pieces"},
                                           BadCase{"NegativeDelay", {"--delay", "-5"}, "--delay"},
                                           BadCase{"ShortText", {"--short", "five"}, "--short"},
                                           BadCase{"SeedNegative", {"--seed", "-1"}, "--seed"},
                                           BadCase{"FlagWithValue", {"--frozen=1"}, "--frozen"},
                                           BadCase{"EmptyDir", {"--dir="}, "--dir"}),
                         [](const auto& tested) { return tested.param.name; });

TEST(SimOptions, UsageNamesEveryOption) {
    const std::string text = usage();
    for (const char* name : {"--dir", "--port", "--station", "--baud", "--seed", "--frozen",
                             "--delay", "--line-time", "--pieces", "--piece-gap", "--no-answer",
                             "--bad-crc", "--short", "--verbose", "--help"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

struct CommSetCase {
    std::string text;
    std::optional<int> port;
    std::optional<int> baud;
};

void PrintTo(const CommSetCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class SimCommSet : public ::testing::TestWithParam<CommSetCase> {};

TEST_P(SimCommSet, PortAndRate) {
    const CommSet set = parseCommSet(GetParam().text);
    EXPECT_EQ(set.port, GetParam().port) << GetParam().text;
    EXPECT_EQ(set.baud, GetParam().baud) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCommSet,
                         ::testing::Values(CommSetCase{"4,19200\r\n", 4, 19200},
                                           CommSetCase{"12,9600", 12, 9600},
                                           CommSetCase{" 3, 4800\r\n", 3, 4800},
                                           CommSetCase{"255,115200\n", 255, 115200},
                                           CommSetCase{"0,9600", std::nullopt, 9600},
                                           CommSetCase{"256,9600", std::nullopt, 9600},
                                           CommSetCase{"x,9600", std::nullopt, std::nullopt},
                                           CommSetCase{"5,", std::nullopt, std::nullopt},
                                           CommSetCase{"5", std::nullopt, std::nullopt},
                                           CommSetCase{"", std::nullopt, std::nullopt}));

} // namespace
} // namespace sim
