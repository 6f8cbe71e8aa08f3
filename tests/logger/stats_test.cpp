#include "acquisition/schedule.h"
#include "logger/stats.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(ResponseTimes, PercentilesWithinOnePercent) {
    logger::ResponseTimes times;
    EXPECT_EQ(times.percentile(50), std::nullopt);
    // 1..1000 ms: p50 is 500 ms, p99 990 ms, p100 1000 ms.
    for (int ms = 1000; ms >= 1; --ms) {
        times.add(milliseconds(ms));
    }
    EXPECT_EQ(times.count(), 1000u);
    const std::pair<double, double> cases[] = {{50, 500e3}, {99, 990e3}, {100, 1000e3}, {0, 1e3}};
    for (const auto& [percent, wantUs] : cases) {
        const auto got = times.percentile(percent);
        ASSERT_TRUE(got);
        EXPECT_NEAR(static_cast<double>(got->count()), wantUs, wantUs * 0.01) << percent;
    }
}

TEST(ResponseTimes, ExtremesStayInRange) {
    logger::ResponseTimes times;
    times.add(microseconds(0));
    times.add(hours(100));
    EXPECT_LE(times.percentile(0)->count(), 10);
    EXPECT_GE(times.percentile(100)->count(), 999'000'000);
}

TEST(StationStats, CountsEachOutcome) {
    logger::StationStats s;
    using acquisition::Status;
    for (acquisition::Status status :
         {acquisition::Status::Ok, acquisition::Status::Ok, acquisition::Status::Timeout,
          acquisition::Status::Crc, acquisition::Status::Exception, acquisition::Status::Short,
          acquisition::Status::Invalid}) {
        s.count(status, status == acquisition::Status::Timeout ? std::nullopt
                                                               : std::optional(milliseconds(60)));
    }
    EXPECT_EQ(s.requests, 7u);
    EXPECT_EQ(s.replies, 6u);
    EXPECT_EQ(s.timeouts, 1u);
    EXPECT_EQ(s.crcErrors, 1u);
    EXPECT_EQ(s.exceptions, 1u);
    EXPECT_EQ(s.shortReplies, 1u);
    EXPECT_EQ(s.invalid, 1u);
    EXPECT_EQ(s.times.count(), 2u); // only good replies are timed
}

TEST(FormatStatistics, OneLinePerStation) {
    logger::Statistics stats;
    stats.sweeps = 3;
    stats.overruns = 1;
    stats.sweepTimes.add(milliseconds(1200));
    stats.stations[2].count(acquisition::Status::Ok, milliseconds(60));
    stats.stations[5].count(acquisition::Status::Timeout, std::nullopt);
    // No request went out for these.
    stats.stations[5].count(acquisition::Status::Offline, std::nullopt);
    stats.stations[5].count(acquisition::Status::Offline, std::nullopt);
    stats.stations[5].count(acquisition::Status::GatewayTimeout, milliseconds(3));
    stats.stations[5].count(acquisition::Status::GatewayPath, milliseconds(3));
    stats.stations[5].count(acquisition::Status::GatewayPath, milliseconds(3));
    stats.stations[2].echoes = 1;
    stats.stations[2].passedOver = 7;
    const std::string text = logger::formatStatistics(stats);
    EXPECT_EQ(text, "rx4480k-log: 3 sweeps (p50 1201.6 ms, p99 1201.6 ms), 1 overruns\n"
                    "station requests  replies timeouts      crc exceptions    short  invalid   "
                    "p50 ms   p99 ms  offline  gw-path gw-timeout   echoes  skipped\n"
                    "      2        1        1        0        0          0        0        0 "
                    "    60.1     60.1        0        0          0        1        7\n"
                    "      5        4        3        1        0          0        0        0 "
                    "       -        -        2        2          1        0        0\n");
}

TEST(FormatStatistics, WhatMqttLost) {
    logger::Statistics stats;
    std::vector<logger::OutputCounters> outputs{{"MQTT", {}}};
    const auto firstLine = [&stats, &outputs] {
        const std::string text = logger::formatStatistics(stats, outputs);
        return text.substr(0, text.find('\n'));
    };
    EXPECT_EQ(firstLine(), "rx4480k-log: 0 sweeps, 0 overruns, 0 records dropped for MQTT");
    outputs[0].counters.dropped = 20;
    outputs[0].counters.unsent = 5;
    EXPECT_EQ(firstLine(), "rx4480k-log: 0 sweeps, 0 overruns, 20 records dropped for MQTT and 5 "
                           "not acknowledged at the end");
}

// Each output with counters in turn, in the order given; the unsent only where there are any.
TEST(FormatStatistics, EveryOutputsFiguresInTurn) {
    logger::Statistics stats;
    stats.sweeps = 2;
    const std::vector<logger::OutputCounters> outputs{{"MQTT", {3, 0}}, {"InfluxDB", {0, 7}}};
    const std::string text = logger::formatStatistics(stats, outputs);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "rx4480k-log: 2 sweeps, 0 overruns, 3 records dropped for MQTT, 0 records dropped "
              "for InfluxDB and 7 not acknowledged at the end");
    EXPECT_EQ(logger::outputFigures({}), "");
    EXPECT_EQ(logger::outputFigures(std::span(outputs).subspan(1)),
              ", 0 records dropped for InfluxDB and 7 not acknowledged at the end");
}

TEST(SweepSchedule, KeepsToTheGridAndCountsOverruns) {
    const auto t0 = acquisition::SweepSchedule::Clock::time_point(seconds(100));
    acquisition::SweepSchedule schedule(t0, seconds(1));
    struct Step {
        milliseconds endedAt; // after t0
        milliseconds nextAt;
        std::uint64_t skipped;
    };
    const Step steps[] = {
        {milliseconds(300), milliseconds(1000), 0},  // a short sweep
        {milliseconds(1999), milliseconds(2000), 0}, // just in time
        {milliseconds(3500), milliseconds(4000), 1}, // ran past 3 s
        {milliseconds(7200), milliseconds(8000), 3}, // past 5, 6 and 7 s
        {milliseconds(8000), milliseconds(9000), 0}, // ended exactly at its successor's start
    };
    for (const Step& s : steps) {
        const auto next = schedule.advance(t0 + s.endedAt);
        EXPECT_EQ(next.at - t0, s.nextAt) << s.endedAt.count();
        EXPECT_EQ(next.skipped, s.skipped) << s.endedAt.count();
    }
}

} // namespace
