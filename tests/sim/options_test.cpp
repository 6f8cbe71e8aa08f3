#include "sim/simoptions.h"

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
    ::testing::Values(
        GoodCase{"Defaults",
                 {},
                 [](const Options& o) {
                     EXPECT_TRUE(o.dir.empty());
                     EXPECT_FALSE(o.port);
                     EXPECT_FALSE(o.baud);
                     EXPECT_EQ(o.stations, std::vector<std::uint8_t>{1});
                     EXPECT_EQ(o.seed, kDefaultSeed);
                     EXPECT_FALSE(o.frozen);
                     EXPECT_FALSE(o.help);
                     EXPECT_EQ(o.faults.delay, 0ms);
                     EXPECT_EQ(o.faults.pieces, 1);
                     EXPECT_FALSE(o.faults.lineTime || o.faults.noAnswer || o.faults.badCrc);
                     EXPECT_FALSE(o.faults.shortLength);
                 }},
        GoodCase{"Adapters",
                 {"--echo", "--stray", "0xfF", "--latency-timer", "16", "--busy", "2"},
                 [](const Options& o) {
                     EXPECT_TRUE(o.echo);
                     EXPECT_EQ(o.faults.stray, 0xFF);
                     EXPECT_EQ(o.faults.latencyTimer, 16ms);
                     EXPECT_EQ(o.faults.busyEvery, 2);
                     EXPECT_FALSE(o.gatewayException);
                 }},
        GoodCase{"StrayDecimal",
                 {"--stray", "0"},
                 [](const Options& o) {
                     EXPECT_EQ(o.faults.stray, 0);
                     EXPECT_FALSE(o.echo);
                 }},
        GoodCase{"GatewayException",
                 {"--listen", "tcp://127.0.0.1:0", "--gateway-exception", "10"},
                 [](const Options& o) { EXPECT_EQ(o.gatewayException, 10); }},
        GoodCase{"Line",
                 {"--dir", "/tmp/x", "--port", "7", "--station=12", "--baud", "19200"},
                 [](const Options& o) {
                     EXPECT_EQ(o.dir, "/tmp/x");
                     EXPECT_EQ(o.port, 7);
                     EXPECT_EQ(o.stations, std::vector<std::uint8_t>{12});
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
                 {"--delay", "1500", "--line-time", "--pieces=3", "--piece-gap", "7", "--no-answer",
                  "--bad-crc", "--short", "5"},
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
                     EXPECT_EQ(o.stations, std::vector<std::uint8_t>{255});
                 }},
        GoodCase{"Stations",
                 {"--stations", "1,2,5-7"},
                 [](const Options& o) {
                     EXPECT_EQ(o.stations, (std::vector<std::uint8_t>{1, 2, 5, 6, 7}));
                 }},
        GoodCase{"StationsInTheirOrder",
                 {"--stations=9,3,200-201"},
                 [](const Options& o) {
                     EXPECT_EQ(o.stations, (std::vector<std::uint8_t>{9, 3, 200, 201}));
                 }},
        GoodCase{"LastOfStationAndStationsHolds",
                 {"--stations", "1,2", "--station", "7"},
                 [](const Options& o) { EXPECT_EQ(o.stations, std::vector<std::uint8_t>{7}); }},
        GoodCase{"FaultStations",
                 {"--stations", "1,2,5", "--fault-station", "2:bad-crc",
                  "--fault-station=5:no-answer", "--fault-station", "1:delay=300",
                  "--fault-station", "2:delay=0"},
                 [](const Options& o) {
                     ASSERT_EQ(o.stationFaults.size(), 4U);
                     EXPECT_EQ(o.stationFaults[0].station, 2);
                     EXPECT_TRUE(o.stationFaults[0].badCrc);
                     EXPECT_EQ(o.stationFaults[1].station, 5);
                     EXPECT_TRUE(o.stationFaults[1].noAnswer);
                     EXPECT_EQ(o.stationFaults[2].delay, 300ms);
                     EXPECT_EQ(o.stationFaults[3].delay, 0ms);
                 }},
        GoodCase{"ListenModbusTcp",
                 {"--listen", "tcp://127.0.0.1:5020"},
                 [](const Options& o) {
                     ASSERT_TRUE(o.listen);
                     EXPECT_EQ(o.listen->framing, transport::Framing::ModbusTcp);
                     EXPECT_EQ(o.listen->host, "127.0.0.1");
                     EXPECT_EQ(o.listen->port, 5020);
                     EXPECT_FALSE(o.port);
                 }},
        GoodCase{"ListenRtuOverTcpOnAnyPort",
                 {"--listen=rtu+tcp://[::1]:0", "--stations", "1,2"},
                 [](const Options& o) {
                     ASSERT_TRUE(o.listen);
                     EXPECT_EQ(o.listen->framing, transport::Framing::RtuOverTcp);
                     EXPECT_EQ(o.listen->host, "::1");
                     EXPECT_EQ(o.listen->port, 0);
                 }},
        GoodCase{"ListenDefaultsToPort502",
                 {"--listen", "tcp://localhost"},
                 [](const Options& o) { EXPECT_EQ(o.listen->port, 502); }},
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

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, SimBadOptions,
                         ::testing::Values(BadCase{"Unknown", {"--colour"}, "--colour"},
                                           BadCase{"Positional", {"com4"}, "com4"},
                                           BadCase{"MissingValue", {"--port"}, "needs a value"},
                                           BadCase{"PortZero", {"--port", "0"}, "--port"},
                                           BadCase{"Port257", {"--port", "257"}, "--port"},
                                           BadCase{"PortText", {"--port", "4x"}, "--port"},
                                           BadCase{"StationZero", {"--station", "0"}, "--station"},
                                           BadCase{"Station256", {"--station=256"}, "--station"},
                                           BadCase{"BaudZero", {"--baud", "0"}, "--baud"},
                                           BadCase{"PiecesZero", {"--pieces", "0"}, "--pieces"},
                                           BadCase{"NegativeDelay", {"--delay", "-5"}, "--delay"},
                                           BadCase{"ShortText", {"--short", "five"}, "--short"},
                                           BadCase{"SeedNegative", {"--seed", "-1"}, "--seed"},
                                           BadCase{"FlagWithValue", {"--frozen=1"}, "--frozen"},
                                           BadCase{"EmptyDir", {"--dir="}, "--dir"},
                                           BadCase{"ListenNoScheme", {"--listen", "127.0.0.1:5020"}, "--listen '127.0.0.1:5020': expected tcp://"},
                                           BadCase{"ListenRtuNoPort", {"--listen", "rtu+tcp://127.0.0.1"}, "needs the gateway's port"},
                                           BadCase{"ListenPortTooHigh", {"--listen", "tcp://h:65536"}, "0..65535"},
                                           BadCase{"ListenAndPort", {"--listen", "tcp://h:1", "--port", "4"}, "give one of them"},
                                           BadCase{"StationsTwice", {"--stations", "1,2,1"}, "--stations"},
                                           BadCase{"StationsOverlap", {"--stations", "1-3,2"}, "--stations"},
                                           BadCase{"StationsEmptyItem", {"--stations", "1,,2"}, "--stations"},
                                           BadCase{"StationsTrailingComma", {"--stations", "1,"}, "--stations"},
                                           BadCase{"StationsEmpty", {"--stations="}, "--stations"},
                                           BadCase{"StationsBackwards", {"--stations", "5-2"}, "--stations"},
                                           BadCase{"StationsOpenRange", {"--stations", "5-"}, "--stations"},
                                           BadCase{"StationsZero", {"--stations", "0,1"}, "--stations"},
                                           BadCase{"Stations256", {"--stations", "250-256"}, "--stations"},
                                           BadCase{"StationsBlank", {"--stations", "1, 2"}, "--stations"},
                                           BadCase{"FaultUnknown", {"--fault-station", "1:boom"}, "--fault-station"},
                                           BadCase{"FaultNoStation", {"--fault-station", "bad-crc"}, "--fault-station"},
                                           BadCase{"FaultNoFault", {"--fault-station", "1:"}, "--fault-station"},
                                           BadCase{"FaultStationZero", {"--fault-station", "0:bad-crc"}, "--fault-station"},
                                           BadCase{"FaultDelayTooLong", {"--fault-station", "1:delay=600001"}, "--fault-station"},
                                           BadCase{"FaultDelayText", {"--fault-station", "1:delay=x"}, "--fault-station"},
                                           BadCase{"StrayTooBig", {"--stray", "0x100"}, "--stray"},
                                           BadCase{"StrayHexEmpty", {"--stray", "0x"}, "--stray"},
                                           BadCase{"StrayText", {"--stray", "0xZZ"}, "--stray"},
                                           BadCase{"LatencyZero", {"--latency-timer", "0"}, "--latency-timer"},
                                           BadCase{"BusyZero", {"--busy", "0"}, "--busy"},
                                           BadCase{"EchoWithValue", {"--echo=1"}, "--echo"},
                                           BadCase{"EchoOnTcp", {"--listen", "tcp://h:1", "--echo"}, "not with --listen"},
                                           BadCase{"GatewayExceptionOther", {"--listen", "tcp://h:1", "--gateway-exception", "4"}, "--gateway-exception"},
                                           BadCase{"GatewayExceptionOnPty", {"--gateway-exception", "11"}, "--listen tcp://"},
                                           BadCase{"GatewayExceptionRtu", {"--listen", "rtu+tcp://h:1", "--gateway-exception", "11"}, "--listen tcp://"},
                                           BadCase{"FaultOffTheLine", {"--stations", "1,2", "--fault-station", "3:bad-crc"}, "station 3"},
                                           BadCase{"FaultBeforeStationsChange", {"--fault-station", "1:bad-crc", "--station", "2"}, "station 1"}),
                         [](const auto& tested) { return tested.param.name; });
// clang-format on

TEST(SimOptions, UsageNamesEveryOption) {
    const std::string text = usage();
    for (const char* name : {"--dir",
                             "--port",
                             "--station",
                             "--baud",
                             "--seed",
                             "--frozen",
                             "--delay",
                             "--line-time",
                             "--pieces",
                             "--piece-gap",
                             "--no-answer",
                             "--bad-crc",
                             "--short",
                             "--verbose",
                             "--help",
                             "--stations",
                             "--fault-station",
                             "--listen",
                             "--echo",
                             "--stray",
                             "--latency-timer",
                             "--busy",
                             "--gateway-exception"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

ParsedOptions parseOk(const std::vector<std::string_view>& args) {
    ParsedOptions p = parse(args);
    EXPECT_TRUE(p.options) << p.error;
    return p;
}

TEST(SimStationFaults, AddToTheLinesFaultsForTheirStationOnly) {
    const ParsedOptions p =
        parseOk({"--stations", "1,2,5", "--delay", "100", "--short", "4", "--fault-station",
                 "2:delay=300", "--fault-station", "2:bad-crc", "--fault-station", "5:no-answer"});
    ASSERT_TRUE(p.options);
    const ReplyFaults one = faultsOf(*p.options, 1);
    EXPECT_EQ(one.delay, 100ms);
    EXPECT_FALSE(one.badCrc || one.noAnswer);
    EXPECT_EQ(one.shortLength, 4U);

    const ReplyFaults two = faultsOf(*p.options, 2);
    EXPECT_EQ(two.delay, 300ms); // its own delay replaces the line's
    EXPECT_TRUE(two.badCrc);
    EXPECT_FALSE(two.noAnswer);
    EXPECT_EQ(two.shortLength, 4U);

    const ReplyFaults five = faultsOf(*p.options, 5);
    EXPECT_TRUE(five.noAnswer);
    EXPECT_FALSE(five.badCrc);
    EXPECT_EQ(five.delay, 100ms);
}

TEST(SimStationFaults, TheLinesFlagsStayOn) {
    const ParsedOptions p =
        parseOk({"--stations", "1,2", "--bad-crc", "--fault-station", "2:no-answer"});
    ASSERT_TRUE(p.options);
    EXPECT_TRUE(faultsOf(*p.options, 1).badCrc);
    EXPECT_TRUE(faultsOf(*p.options, 2).badCrc);
    EXPECT_TRUE(faultsOf(*p.options, 2).noAnswer);
    EXPECT_FALSE(faultsOf(*p.options, 1).noAnswer);
}

TEST(SimSeeds, OneStationKeepsTheSeedAndSeveralEachGetTheirOwn) {
    const ParsedOptions p = parseOk({"--stations", "5,1,2", "--seed", "77"});
    ASSERT_TRUE(p.options);
    EXPECT_EQ(seedOf(*p.options, 0), 77U);
    EXPECT_EQ(seedOf(*p.options, 1), 78U);
    EXPECT_EQ(seedOf(*p.options, 2), 79U);
    EXPECT_EQ(seedOf(Options{}, 0), kDefaultSeed);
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
    // The line's rate: the one named, else the tool's default.
    EXPECT_EQ(set.rate, GetParam().baud.value_or(9600)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCommSet,
                         ::testing::Values(CommSetCase{"4,19200\r\n", 4, 19200},
                                           CommSetCase{"12,9600", 12, 9600},
                                           CommSetCase{" 3, 4800\r\n", 3, 4800},
                                           CommSetCase{"256,115200\n", 256, 115200},
                                           CommSetCase{"0,9600", std::nullopt, 9600},
                                           CommSetCase{"257,9600", std::nullopt, 9600},
                                           CommSetCase{"4,0", 4, std::nullopt},
                                           CommSetCase{"4,-19200", 4, std::nullopt},
                                           CommSetCase{"x,9600", std::nullopt, std::nullopt},
                                           CommSetCase{"5,", std::nullopt, std::nullopt},
                                           CommSetCase{"5", std::nullopt, std::nullopt},
                                           CommSetCase{"", std::nullopt, std::nullopt}));

} // namespace
} // namespace sim
