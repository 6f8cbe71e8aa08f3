// The HTTP side's pure parts: listen addresses, the history ring and its downsampling, the
// metrics text.
#include "logger/http/board.h"
#include "logger/http/history.h"
#include "logger/http/httpside.h"
#include "logger/http/listenaddress.h"
#include "logger/http/metrics.h"
#include "logger/http/server.h"
#include "logger/logoptions.h"
#include "logger/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

using namespace logger;
using namespace logger::http;
using namespace std::chrono;

namespace {

const system_clock::time_point kStart = system_clock::time_point(seconds(1'800'000'000));

// `recent` records as they came, then a bucket a minute for a day and one an hour for the rest
// of `span`: tiers whose stretches the tests can count.
Layout minutesAndHours(std::size_t recent, milliseconds span = hours(24 * 30)) {
    return {recent, minutes(1),
            static_cast<std::size_t>(std::min<milliseconds>(span, hours(24)) / minutes(1)),
            hours(1), static_cast<std::size_t>(ceil<hours>(span).count())};
}

Record record(int station, milliseconds at, Status status, int base) {
    Record r;
    r.time = kStart + at;
    r.station = station;
    r.status = status;
    if (status == Status::Ok) {
        r.responseTime = microseconds(4000);
        for (int i = 0; i < kReadings; ++i) {
            r.readings[i] = base + i;
        }
        r.readings[2 * 10] = std::nullopt; // channel 11: no sensor
        r.readings[2 * 10 + 1] = std::nullopt;
    }
    return r;
}

std::int64_t ms(milliseconds at) {
    return duration_cast<milliseconds>((kStart + at).time_since_epoch()).count();
}

// The first series ("t1") and the time axis of a history answer.
struct Parsed {
    std::vector<std::string> time, t1, t11;
};

std::vector<std::string> array(const std::string& text) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t comma = text.find(',', at);
        items.push_back(text.substr(at, comma - at));
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    return items;
}

// The times, channel 1's and channel 11's temperatures of a history answer:
// {"time":[...],"t":[[ch1],[ch2],...]...}. Plain searching: GCC 12 warns inside std::regex.
Parsed parse(const std::string& json) {
    const std::size_t time = json.find("\"time\":[");
    const std::size_t t = json.find("\"t\":[[");
    EXPECT_NE(time, std::string::npos) << json;
    EXPECT_NE(t, std::string::npos) << json;
    if (time == std::string::npos || t == std::string::npos) {
        return {};
    }
    // The text between the bracket at open and the next closing one.
    const auto inside = [&json](std::size_t open) {
        return json.substr(open + 1, json.find(']', open) - open - 1);
    };
    Parsed p{array(inside(time + 7)), array(inside(t + 5)), {}};
    std::size_t at = t + 5;
    for (int channel = 1; channel < 11 && at != std::string::npos; ++channel) {
        at = json.find('[', json.find(']', at));
    }
    EXPECT_NE(at, std::string::npos) << json;
    if (at != std::string::npos) {
        p.t11 = array(inside(at));
    }
    return p;
}

} // namespace

TEST(ListenAddress, FormsAndRefusals) {
    struct Case {
        const char* text;
        bool ok;
        const char* host = "";
        bool ipv6 = false;
        int port = 0;
    };
    for (const Case& c :
         {Case{"127.0.0.1:9480", true, "127.0.0.1", false, 9480},
          Case{":9480", true, "0.0.0.0", false, 9480}, Case{"[::1]:9480", true, "::1", true, 9480},
          Case{"[::]:0", true, "::", true, 0}, Case{"9480", false}, Case{"localhost:9480", false},
          Case{"127.0.0.1:65536", false}, Case{"127.0.0.1:", false}, Case{"127.0.0.1:+80", false},
          Case{"::1:9480", false}, Case{"[::1:9480", false}, Case{"1.2.3:80", false},
          Case{"", false}}) {
        const auto a = parseListenAddress(c.text);
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        if (a) {
            EXPECT_EQ(a->host, c.host) << c.text;
            EXPECT_EQ(a->ipv6, c.ipv6) << c.text;
            EXPECT_EQ(a->port, c.port) << c.text;
            EXPECT_EQ(a->everyInterface, std::string_view(c.text).starts_with(':')) << c.text;
        }
    }
}

TEST(History, ReadingsKeptExactlyInTwoBytes) {
    for (int v : {-45535, -20000, -2, 0, 1, 2345, 20000}) { // -1 would be 65535: none
        EXPECT_EQ(rx4480k::readingHundredths(rawReading(v)), v);
    }
    EXPECT_EQ(rx4480k::readingHundredths(rawReading(std::nullopt)), std::nullopt);
    EXPECT_EQ(sizeof(Sample), 64u);
}

TEST(History, KeepsTheNewestUpToItsCapacity) {
    StationHistory ring(minutesAndHours(3000));
    for (int i = 0; i < 3000 + 2 * int{StationHistory::kChunk} + 5; ++i) {
        ring.add(record(1, milliseconds(i), Status::Ok, i));
    }
    std::vector<std::int64_t> times;
    for (const auto& piece : ring.pieces()) {
        for (const Sample* s = piece.begin; s != piece.end; ++s) {
            times.push_back(s->ms);
        }
    }
    ASSERT_EQ(times.size(), 3000u);
    EXPECT_EQ(times.back(), ms(milliseconds(3000 + 2 * StationHistory::kChunk + 4)));
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

TEST(History, FewSamplesComeAsTheyAreWithGapsWhereRecordsAreMissing) {
    StationHistory ring(minutesAndHours(100));
    ring.add(record(1, milliseconds(0), Status::Ok, 100));
    ring.add(record(1, milliseconds(1000), Status::Timeout, 0));
    ring.add(record(1, milliseconds(2000), Status::Ok, 300));
    ring.add(record(1, milliseconds(60000), Status::Ok, 400)); // the logger was not sweeping
    const Parsed p =
        parse(historyJson(1, ring, {ms(milliseconds(0)), ms(milliseconds(60000)), 100, 1000}));
    EXPECT_EQ(p.t1, (std::vector<std::string>{"1.00", "null", "3.00", "null", "4.00"}));
    EXPECT_EQ(p.time.size(), 5u);
    EXPECT_EQ(p.t11, std::vector<std::string>(5, "null"));
}

// The nulls of gaps are points too: never more than asked for, in either form of the answer.
TEST(History, NoMorePointsThanAskedForGapsIncluded) {
    struct Case {
        std::vector<int> seconds; // when records came, a sweep a second
        int points;
        std::vector<std::string> t1; // channel 1 as answered
    };
    for (const Case& c : {
             Case{{0, 1, 2, 60}, 5, {"0.00", "1.00", "2.00", "null", "60.00"}}, // as they are
             Case{{0, 1, 2, 60}, 4, {"0.00", "2.00", "60.00"}}, // 2 columns, side by side
             Case{{0, 1, 30, 31, 60},
                  7,
                  {"0.00", "1.00", "null", "30.00", "31.00", "null", "60.00"}},
             Case{{0, 1, 30, 31, 60}, 6, {"0.00", "1.00", "30.00", "31.00", "60.00"}},
             Case{{0, 1, 2, 3, 60, 61, 62, 63, 80, 81},
                  8, // a gap over the empty column 1
                  {"0.00", "3.00", "null", "60.00", "61.00", "81.00"}},
         }) {
        StationHistory ring(minutesAndHours(100));
        for (int at : c.seconds) {
            ring.add(record(1, seconds(at), Status::Ok, at * 100));
        }
        const Parsed p = parse(
            historyJson(1, ring, {ms(seconds(0)), ms(seconds(c.seconds.back())), c.points, 1000}));
        EXPECT_EQ(p.t1, c.t1) << c.points;
        EXPECT_EQ(p.time.size(), c.t1.size()) << c.points;
    }
    // Bursts of 10 records a minute apart, over every width up to 300 (all of them columns): within
    // the points asked for, and a pause over two columns wide shows, a shorter one does not.
    StationHistory ring(minutesAndHours(1000));
    for (int burst = 0; burst < 40; ++burst) {
        for (int k = 0; k < 10; ++k) {
            ring.add(record(1, seconds(burst * 60 + k), Status::Ok, 100));
        }
    }
    for (int points = 2; points <= 300; ++points) {
        const Parsed p =
            parse(historyJson(1, ring, {ms(seconds(0)), ms(seconds(39 * 60 + 9)), points, 1000}));
        EXPECT_LE(p.time.size(), static_cast<std::size_t>(points)) << points;
        EXPECT_EQ(p.t1.size(), p.time.size()) << points;
        const bool nulls = std::find(p.t1.begin(), p.t1.end(), "null") != p.t1.end();
        // A 51 s pause against columns of 23.5 s at 200 points, 29.4 s at 160.
        EXPECT_TRUE(points < 200 || nulls) << points;
        EXPECT_TRUE(points > 160 || !nulls) << points;
    }
}

TEST(History, ManySamplesGiveEachColumnsExtremesInTheirOrder) {
    StationHistory ring(minutesAndHours(10000));
    // 10 columns of 100 samples: a rising ramp, then a falling one.
    for (int i = 0; i < 1000; ++i) {
        const int value = i < 500 ? i : 1000 - i;
        ring.add(record(1, milliseconds(i * 1000), i >= 600 && i < 700 ? Status::Crc : Status::Ok,
                        value * 10));
    }
    const Parsed p =
        parse(historyJson(1, ring, {ms(milliseconds(0)), ms(milliseconds(999000)), 20, 1000}));
    ASSERT_EQ(p.time.size(), 20u);
    EXPECT_EQ(p.t1[0], "0.00"); // column 0: low first, then high
    EXPECT_EQ(p.t1[1], "9.90");
    EXPECT_EQ(p.t1[10], "50.00"); // column 5 falls: high first
    EXPECT_EQ(p.t1[11], "40.10");
    EXPECT_EQ(p.t1[12], "null"); // column 6 had no good reply
    EXPECT_EQ(p.t1[13], "null");
}

TEST(History, ReadersSeeWholeSamplesWhileTheSweepAdds) {
    StationHistory ring(minutesAndHours(5000));
    std::atomic<bool> done{false};
    std::atomic<long> torn{0};
    std::thread reader([&] {
        while (!done) {
            for (const auto& piece : ring.pieces()) {
                for (const Sample* s = piece.begin; s != piece.end; ++s) {
                    const auto base = static_cast<int>((s->ms % 100000) * 10 % 10000);
                    torn += rx4480k::readingHundredths(s->raw[0]) != base ||
                            rx4480k::readingHundredths(s->raw[23]) != base + 23;
                }
            }
        }
    });
    for (int i = 0; i < 50000; ++i) {
        ring.add(record(1, milliseconds(i), Status::Ok,
                        static_cast<int>((ms(milliseconds(i)) % 100000) * 10 % 10000)));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

namespace {

// The series of one reading ("t" or "h" of channel c, 1-based) of a history answer, from "mean"
// when asked.
std::vector<std::string> seriesOf(const std::string& json, char kind, int channel, bool mean) {
    std::size_t at = mean ? json.find("\"mean\":{") : 0;
    at = json.find(std::string("\"") + kind + "\":[[", at);
    EXPECT_NE(at, std::string::npos) << json;
    if (at == std::string::npos) {
        return {};
    }
    at += 5;
    for (int c = 1; c < channel; ++c) {
        at = json.find('[', json.find(']', at));
    }
    return array(json.substr(at + 1, json.find(']', at) - at - 1));
}

double number(const std::string& text) {
    return text == "null" ? std::nan("") : std::stod(text);
}

} // namespace

// 30 days of 10-s sweeps: the tiers hold them in under a megabyte; the 30-day answer keeps a
// single spike and dip, shows the two days the logger was off as a gap, and gives each column's
// mean.
TEST(History, ThirtyDaysInTiersUnderAMegabyte) {
    StationHistory tiers(layoutFor(seconds(10), hours(24 * 30)));
    const int sweeps = 30 * 8640;
    for (int i = 0; i < sweeps; ++i) {
        if (i >= 10 * 8640 && i < 12 * 8640) {
            continue; // the logger was off
        }
        Record r = record(1, seconds(10LL * i), Status::Ok, 2000 + i % 360);
        r.readings[0] = i == 3 * 8640 + 17 ? 15000 : i == 20 * 8640 + 5 ? -4000 : 2000 + i % 360;
        r.readings[2] = i % 2 == 0 ? 1000 : 2000; // t2: a mean of 15.00
        tiers.add(r);
    }
    EXPECT_LT(tiers.bytes(), 1000000u);
    const HistoryQuery q{ms(seconds(0)), ms(seconds(10LL * (sweeps - 1))), 600, 10000, true};
    const std::string json = historyJson(1, tiers, q);
    const Parsed p = parse(json);
    ASSERT_LE(p.time.size(), 600u);
    EXPECT_GT(p.time.size(), 500u) << "each column shows";
    EXPECT_NE(std::find(p.t1.begin(), p.t1.end(), "150.00"), p.t1.end()) << "the spike";
    EXPECT_NE(std::find(p.t1.begin(), p.t1.end(), "-40.00"), p.t1.end()) << "the dip";
    const auto nulls = std::count(p.t1.begin(), p.t1.end(), "null");
    EXPECT_EQ(nulls, 1) << "one gap, where the logger was off";
    const auto gap =
        static_cast<std::size_t>(std::find(p.t1.begin(), p.t1.end(), "null") - p.t1.begin());
    EXPECT_GE(std::stoll(p.time[gap]), ms(seconds(10LL * (10 * 8640 - 1))));
    EXPECT_LT(std::stoll(p.time[gap]), ms(seconds(10LL * 12 * 8640)));
    const auto means = seriesOf(json, 't', 2, true);
    ASSERT_EQ(means.size(), p.time.size());
    for (std::size_t i = 0; i < means.size(); ++i) {
        if (i != gap) {
            EXPECT_NEAR(number(means[i]), 15.0, 0.011) << i;
        }
    }
    EXPECT_EQ(seriesOf(json, 't', 11, true), std::vector<std::string>(p.time.size(), "null"));
}

// Each stretch comes from one tier only: in order, without holes, nothing counted twice (the
// mean of everything in one column is the mean of every record).
TEST(History, EachStretchFromOneTierOnly) {
    StationHistory tiers(minutesAndHours(kRecent));
    const int sweeps = 3 * 8640; // 3 days of 10 s: the hours', the minutes' and the recent tier
    std::int64_t sum = 0;
    for (int i = 0; i < sweeps; ++i) {
        const int level = (i / 360) % 50 * 100; // a level an hour, 0.00 to 49.00
        // Off the minute and the hour by 7 s, so that no tier's start falls on a boundary.
        tiers.add(record(1, seconds(7 + 10LL * i), Status::Ok, level));
        sum += level;
    }
    const HistoryQuery all{ms(seconds(0)), ms(seconds(7 + 10LL * (sweeps - 1))), 20000, 10000};
    const std::string json = historyJson(1, tiers, all);
    const Parsed every = parse(json);
    ASSERT_GT(every.time.size(), 3600u + 1440u);
    for (std::size_t i = 1; i < every.time.size(); ++i) {
        ASSERT_LE(std::stoll(every.time[i - 1]), std::stoll(every.time[i])) << i;
    }
    EXPECT_EQ(std::count(every.t1.begin(), every.t1.end(), "null"), 0);
    const Parsed one = parse(historyJson(1, tiers, {all.fromMs, all.toMs, 2, 10000}));
    ASSERT_EQ(one.t1.size(), 2u);
    EXPECT_EQ(one.t1[0], "0.00");
    EXPECT_EQ(one.t1[1], "49.00");
    const auto mean =
        seriesOf(historyJson(1, tiers, {all.fromMs, all.toMs, 2, 10000, true}), 't', 1, true);
    ASSERT_EQ(mean.size(), 2u);
    EXPECT_NEAR(number(mean[0]), static_cast<double>(sum) / sweeps / 100.0, 0.011);
}

// Records on both sides of 1970 fall into the buckets of their own minute: none spans the
// epoch, and the answer takes every closed minute from the middle tier.
TEST(History, BucketsAcrossTheEpochKeepTheirMinutes) {
    StationHistory tiers(minutesAndHours(10, hours(4)));
    const auto epoch = -duration_cast<milliseconds>(kStart.time_since_epoch());
    for (int i = 0; i < 720; ++i) { // two hours of 10 s, the first before the epoch
        tiers.add(record(1, epoch - hours(1) + seconds(7 + 10LL * i), Status::Ok, 1000));
    }
    std::size_t buckets = 0;
    for (const auto& piece : tiers.middle().ring.view().pieces) {
        for (const Bucket* b = piece.begin; b != piece.end; ++b, ++buckets) {
            const std::int64_t minuteOf = (b->ms + 3'600'000) / 60'000; // from 01:00 before
            EXPECT_EQ(b->ms, minuteOf * 60'000 - 3'600'000 + 7000) << buckets;
            EXPECT_EQ(b->spanMs, 50'000u) << b->ms;
        }
    }
    EXPECT_EQ(buckets, 119u) << "every minute but the open one";
    // The recent tier holds the last 90 s, from within the last minute but one: the middle
    // tier's closed minutes, 2 points each, then the 6 records of the open minute.
    const Parsed p = parse(historyJson(1, tiers, {-3'600'000, 3'600'000, 2000, 10000}));
    EXPECT_EQ(p.time.size(), 2u * 119u + 6u);
    EXPECT_EQ(p.time.front(), "-3593000");
}

// An hour's bucket keeps which of its extremes came first: a reading that falls within each
// hour draws high, then low, as the records did.
TEST(History, BucketsKeepTheOrderOfTheirExtremes) {
    StationHistory tiers(minutesAndHours(kRecent));
    for (int i = 0; i < 3 * 8640; ++i) {
        tiers.add(record(1, seconds(10LL * i), Status::Ok, 3000 - i % 360 * 5));
    }
    // The first day: the hours' tier alone holds it.
    const Parsed p = parse(historyJson(1, tiers, {ms(seconds(0)), ms(hours(24)) - 1, 1000, 10000}));
    ASSERT_EQ(p.t1.size(), 48u);
    for (std::size_t i = 0; i < p.t1.size(); ++i) {
        EXPECT_EQ(p.t1[i], i % 2 == 0 ? "30.00" : "12.05") << i;
    }
    EXPECT_EQ(std::stoll(p.time[1]) - std::stoll(p.time[0]), 3590000) << "first and last record";
}

// The tiers follow the interval and the span: the recent one the last hour, at most kRecent
// records; the middle one a day and a long bucket, in buckets of 24 sweeps (a minute at least,
// a divisor of an hour); the long one the whole span in at most kLongBuckets, an hour at least.
TEST(History, TheTiersFollowTheIntervalAndTheSpan) {
    struct Case {
        milliseconds interval, span;
        std::size_t recent;
        minutes middleWidth;
        std::size_t middle;
        minutes longWidth;
        std::size_t longest;
    };
    for (const Case& c : {
             Case{seconds(1), hours(24 * 30), 3600, minutes(1), 1584, minutes(144), 300},
             Case{seconds(10), hours(24 * 30), 360, minutes(4), 396, minutes(144), 300},
             Case{seconds(30), hours(24 * 400), 120, minutes(12), 280, minutes(1920), 300},
             Case{milliseconds(100), hours(24 * 30), 3600, minutes(1), 1584, minutes(144), 300},
             Case{seconds(1), minutes(10), 600, minutes(1), 10, minutes(60), 1},
             Case{seconds(10), seconds(50), 10, minutes(4), 1, minutes(60), 1},
             Case{minutes(10), hours(24 * 30), 10, minutes(60), 27, minutes(180), 240},
             Case{seconds(7), hours(24 * 31), 515, minutes(3), 530, minutes(150), 298},
         }) {
        const History history({4}, c.interval, c.span);
        const StationHistory& s = *history.station(4);
        const std::string which = std::to_string(c.interval.count()) + " ms over " +
                                  std::to_string(c.span.count()) + " ms";
        EXPECT_EQ(s.recent().capacity(), c.recent) << which;
        EXPECT_EQ(s.middle().widthMs, milliseconds(c.middleWidth).count()) << which;
        EXPECT_EQ(s.middle().ring.capacity(), c.middle) << which;
        EXPECT_EQ(s.longest().widthMs, milliseconds(c.longWidth).count()) << which;
        EXPECT_EQ(s.longest().ring.capacity(), c.longest) << which;
        EXPECT_EQ(s.longest().widthMs % s.middle().widthMs, 0) << which;
    }
}

// 30 days at 10 s sweeps, every tier full: a station's history small enough for 1,024 of them
// in one logger of 200 MB; the page's hour chart gets every record, its day and 30-day charts
// a point in every column.
TEST(History, ThirtyDaysAtTenSecondsFitsAThousandStations) {
    StationHistory tiers(layoutFor(seconds(10), hours(24 * 30)));
    const int sweeps = 30 * 8640;
    for (int i = 0; i < sweeps; ++i) {
        tiers.add(record(1, seconds(10LL * i), Status::Ok, 2000 + i % 360));
    }
    EXPECT_LT(tiers.bytes(), 160'000u);
    const std::int64_t last = ms(seconds(10LL * (sweeps - 1)));
    EXPECT_EQ(parse(historyJson(1, tiers, {last - 3'600'000 + 1, last, 600, 10000})).time.size(),
              360u);
    for (const milliseconds range : {hours(24), hours(24 * 30)}) {
        const std::int64_t from = last - range.count();
        const Parsed p = parse(historyJson(1, tiers, {from, last, 600, 10000}));
        EXPECT_LE(p.time.size(), 600u) << range.count();
        std::set<std::int64_t> columns;
        for (const std::string& t : p.time) {
            columns.insert((std::stoll(t) - from) * 300 / (range.count() + 1));
        }
        EXPECT_GE(columns.size(), 299u) << range.count();
    }
}

// Answers while the sweep adds across minutes and hours, the oldest chunks of every tier going:
// each whole, in order, within the points asked for.
TEST(History, AnswersWhileTheTiersMoveOn) {
    StationHistory tiers(minutesAndHours(300, hours(3)));
    std::atomic<bool> done{false};
    std::atomic<long> bad{0};
    std::thread reader([&] {
        while (!done) {
            const Parsed p =
                parse(historyJson(1, tiers, {ms(seconds(0)), ms(hours(100)), 300, 1000}));
            bad += p.time.size() > 300 || p.t1.size() != p.time.size();
            for (std::size_t i = 1; i < p.time.size(); ++i) {
                bad += std::stoll(p.time[i - 1]) > std::stoll(p.time[i]);
            }
        }
    });
    for (int i = 0; i < 60000; ++i) {
        tiers.add(record(1, seconds(i), Status::Ok, i % 1000));
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

namespace {

Board board() {
    return Board({"/dev/ttyUSB\"0\\", "1.2.3", {1, 2}, milliseconds(1000), seconds(100), {}});
}

} // namespace

// The newest records of the file, as far as the recent tier holds them; a station the logger
// does not read is passed over, a line of something else and a cut-off last line are counted;
// the counters and the latest state stay this run's own.
TEST(Recall, TheFilesNewestRecordsAsFarAsTheRingsHoldThem) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("rx4480k-recall-" + std::to_string(::getpid()) + ".jsonl");
    for (const int records : {30, 3000}) { // 3000: more text than the history takes
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < records; ++i) {
                out << jsonLine(record(1, seconds(i), Status::Ok, i));
                out << jsonLine(record(9, seconds(i), Status::Ok, 0));
            }
            out << "not a record\n\n";
            const std::string cut = jsonLine(record(1, seconds(records), Status::Ok, 7));
            out << cut.substr(0, cut.size() / 2);
        }
        Board board({"COM4", "test", {1, 2}, milliseconds(1000), seconds(20), {}});
        const Recalled recalled = recallJsonLines(path.string(), {&board}, 20);
        EXPECT_EQ(recalled.unusable, 2u) << records;
        // All of a short file; of a long one, the text 20 records of each of two stations take
        // at 512 bytes each, station 9's lines among them.
        const std::size_t pair = jsonLine(record(1, seconds(records), Status::Ok, records)).size() +
                                 jsonLine(record(9, seconds(records), Status::Ok, 0)).size();
        if (records == 30) {
            EXPECT_EQ(recalled.records, 30u);
        } else {
            EXPECT_GE(recalled.records, 20u);
            EXPECT_LE(recalled.records, 20 * 2 * 512 / pair + 1);
        }
        std::vector<std::int64_t> kept;
        for (const auto& piece : board.history().station(1)->pieces()) {
            for (const Sample* s = piece.begin; s != piece.end; ++s) {
                kept.push_back(s->ms);
                EXPECT_EQ(rx4480k::readingHundredths(s->raw[0]),
                          static_cast<int>((s->ms - ms(seconds(0))) / 1000));
            }
        }
        ASSERT_EQ(kept.size(), 20u);
        EXPECT_EQ(kept.front(), ms(seconds(records - 20)));
        EXPECT_EQ(kept.back(), ms(seconds(records - 1)));
        EXPECT_TRUE(board.history().station(2)->pieces().empty() ||
                    board.history().station(2)->pieces().front().begin ==
                        board.history().station(2)->pieces().front().end);
        const auto& state = *board.snapshot()->stations[0];
        EXPECT_FALSE(state.last);
        EXPECT_EQ(state.responses, 0u);
    }
    std::filesystem::remove(path);
    Board none({"COM4", "test", {1}, milliseconds(1000), seconds(20), {}});
    const Recalled nothing = recallJsonLines(path.string(), {&none}, 20);
    EXPECT_EQ(nothing.records + nothing.unusable, 0u) << "no file: nothing";
}

// Each record goes back to its own line's board; those of an unnamed line or of a line no
// longer read go nowhere.
TEST(Recall, EachLineItsOwnRecords) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("rx4480k-recall-lines-" + std::to_string(::getpid()) + ".jsonl");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 5; ++i) {
            out << jsonLine(record(1, seconds(i), Status::Ok, 100), "east");
            out << jsonLine(record(1, seconds(i), Status::Ok, 200), "west");
            out << jsonLine(record(1, seconds(i), Status::Ok, 300));
            out << jsonLine(record(1, seconds(i), Status::Ok, 400), "gone");
        }
        // As Python's json writes a record of the east line, and one whose line is no name.
        out << R"({"line": "east", "time": ")" << isoTime(kStart + seconds(5))
            << R"(", "station": 1, "status": "ok", "response_ms": 61.2, "t": [1.0, null, null, null, null, )"
               R"(null, null, null, null, null, null, null], "h": [null, null, null, null, )"
               R"(null, null, null, null, null, null, null, null]})"
               "\n";
        out << R"({"line":7,"time":")" << isoTime(kStart + seconds(6))
            << R"(","station":1,"status":"ok",)"
               R"("response_ms":null,"t":[null,null,null,null,null,null,null,null,null,)"
               R"(null,null,null],"h":[null,null,null,null,null,null,null,null,null,null,)"
               R"(null,null]})"
               "\n";
        out << "{}\n";
    }
    Board east({"tcp://a", "test", {1}, milliseconds(1000), seconds(20), "east"});
    Board west({"tcp://b", "test", {1}, milliseconds(1000), seconds(20), "west"});
    const Recalled recalled = recallJsonLines(path.string(), {&east, &west}, 20);
    EXPECT_EQ(recalled.records, 11u);
    EXPECT_EQ(recalled.unusable, 2u) << "a line's name that is no string, a line of nothing";
    std::filesystem::remove(path);
    for (const auto& [board, base] : {std::pair{&east, 100}, std::pair{&west, 200}}) {
        std::size_t kept = 0;
        for (const auto& piece : board->history().station(1)->pieces()) {
            for (const Sample* s = piece.begin; s != piece.end; ++s, ++kept) {
                EXPECT_EQ(rx4480k::readingHundredths(s->raw[0]), kept == 5 ? 100 : base);
            }
        }
        EXPECT_EQ(kept, base == 100 ? 6u : 5u) << base;
    }
}

// A good record stays fresh for three sweeps and a second, or for two of the latest sweep's
// time once sweeps outlast the interval; the metrics and the page read that one verdict.
TEST(Board, StaleAfterThreeSweepsOrTwoSlowOnes) {
    struct Case {
        milliseconds interval;
        microseconds sweepTime;
        milliseconds want;
    };
    const Case cases[] = {
        {milliseconds(1000), microseconds(0), milliseconds(4000)},
        {milliseconds(1000), microseconds(2000000), milliseconds(4000)},
        {milliseconds(1000), microseconds(3000001), milliseconds(6002)}, // whole ms, up
        {milliseconds(10), microseconds(0), milliseconds(1030)},
        {seconds(60), seconds(200), milliseconds(400000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(staleAfter(c.interval, c.sweepTime), c.want) << c.interval.count();
    }
    Board b({"COM4", "test", {1}, milliseconds(1000), seconds(100), {}});
    b.take(record(1, seconds(0), Status::Ok, 10));
    const auto freshAt = [&b](milliseconds after) {
        const auto snapshot = b.snapshot();
        return fresh(*snapshot->stations.front(), *snapshot, kStart + after);
    };
    EXPECT_TRUE(freshAt(milliseconds(4000)));
    EXPECT_FALSE(freshAt(milliseconds(4001)));
    b.sweepEnded(1, 0, seconds(3));
    EXPECT_TRUE(freshAt(milliseconds(6000)));
    EXPECT_FALSE(freshAt(milliseconds(6001)));
}

TEST(Metrics, ReadingsOnlyWhereThereAreAndOnlyWhileFresh) {
    Board b = board();
    b.take(record(1, milliseconds(0), Status::Ok, 2000));
    b.take(record(2, milliseconds(0), Status::Ok, -500));
    b.take(record(2, milliseconds(1000), Status::Timeout, 0));
    b.sweepEnded(2, 0, milliseconds(100));
    const std::string text = metricsText(*b.snapshot(), kStart + milliseconds(1500));
    const std::string labels = R"(port="/dev/ttyUSB\"0\\",station="1")";
    EXPECT_NE(text.find("rx4480k_temperature_celsius{" + labels + ",channel=\"1\"} 20.00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("rx4480k_relative_humidity_ratio{" + labels + ",channel=\"12\"} 0.2023\n"),
              std::string::npos);
    EXPECT_EQ(text.find(labels + ",channel=\"11\"}"), std::string::npos); // no sensor: no sample
    EXPECT_EQ(text.find("station=\"2\",channel="), std::string::npos);    // timed out: none
    EXPECT_NE(text.find("rx4480k_station_up{" + labels + "} 1\n"), std::string::npos);
    EXPECT_NE(text.find("rx4480k_station_up{port=\"/dev/ttyUSB\\\"0\\\\\",station=\"2\"} 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("rx4480k_station_last_success_timestamp_seconds{" + labels +
                        "} 1800000000.000\n"),
              std::string::npos);
    for (Status status : kStatuses) {
        EXPECT_NE(text.find(labels + ",status=\"" + std::string(statusName(status)) + "\"} " +
                            (status == Status::Ok ? "1" : "0") + "\n"),
                  std::string::npos)
            << statusName(status);
    }
    EXPECT_NE(
        text.find("rx4480k_station_response_time_seconds_bucket{" + labels + ",le=\"0.005\"} 1\n"),
        std::string::npos)
        << "buckets";
    EXPECT_NE(text.find("rx4480k_sweeps_total{port=\"/dev/ttyUSB\\\"0\\\\\"} 2\n"),
              std::string::npos);
    EXPECT_NE(text.find("rx4480k_build_info{version=\"1.2.3\"} 1\n"), std::string::npos);

    // Nothing since: the port is gone, no sweep runs. Stale after three intervals and a second.
    const std::string later = metricsText(*b.snapshot(), kStart + milliseconds(4001));
    EXPECT_EQ(later.find("rx4480k_temperature_celsius{"), std::string::npos);
    EXPECT_NE(later.find("rx4480k_station_up{" + labels + "} 0\n"), std::string::npos);
}

// Humidity in Prometheus's base unit, a ratio, every hundredth of %RH kept.
TEST(Metrics, HumidityIsARatio) {
    Board b = board();
    Record r = record(1, milliseconds(0), Status::Ok, 0);
    const std::vector<std::pair<int, std::string>> cases{
        {0, "0.0000"},     {1, "0.0001"},   {999, "0.0999"},    {4550, "0.4550"},
        {10000, "1.0000"}, {-5, "-0.0005"}, {-12345, "-1.2345"}};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        r.readings[2 * c + 1] = cases[c].first;
    }
    b.take(r);
    const std::string text = metricsText(*b.snapshot(), kStart);
    const std::string labels = R"(port="/dev/ttyUSB\"0\\",station="1")";
    for (std::size_t c = 0; c < cases.size(); ++c) {
        EXPECT_NE(text.find("rx4480k_relative_humidity_ratio{" + labels + ",channel=\"" +
                            std::to_string(c + 1) + "\"} " + cases[c].second + "\n"),
                  std::string::npos)
            << cases[c].first << "\n"
            << text;
    }
    EXPECT_EQ(text.find("_percent"), std::string::npos);
}

TEST(Metrics, HistogramIsCumulative) {
    Board b = board();
    for (int us : {3000, 3000, 60000, 2000000}) {
        Record r = record(1, milliseconds(0), Status::Ok, 0);
        r.responseTime = microseconds(us);
        b.take(r);
    }
    const std::string text = metricsText(*b.snapshot(), kStart);
    const std::string name = "rx4480k_station_response_time_seconds";
    const std::string labels = R"(port="/dev/ttyUSB\"0\\",station="1")";
    for (const auto& [le, n] :
         {std::pair{"0.005", 2}, {"0.05", 2}, {"0.075", 3}, {"1", 3}, {"+Inf", 4}}) {
        EXPECT_NE(text.find(name + "_bucket{" + labels + ",le=\"" + le + "\"} " +
                            std::to_string(n) + "\n"),
                  std::string::npos)
            << le;
    }
    EXPECT_NE(text.find(name + "_count{" + labels + "} 4\n"), std::string::npos);
    EXPECT_NE(text.find(name + "_sum{" + labels + "} 2.066\n"), std::string::npos);
}

// Exception replies by their code, the gateway's own among them; a code never seen has no
// sample, so the label's values stay few.
TEST(Metrics, ExceptionsByCode) {
    Board b = board();
    for (const auto& [status, code] : {std::pair{Status::GatewayTimeout, 11},
                                       {Status::GatewayTimeout, 11},
                                       {Status::Exception, 6},
                                       {Status::Ok, 0}}) {
        Record r = record(1, milliseconds(0), status, 0);
        if (code != 0) {
            r.exceptionCode = static_cast<std::uint8_t>(code);
        }
        b.take(r);
    }
    const std::string text = metricsText(*b.snapshot(), kStart);
    const std::string name = "rx4480k_station_exceptions_total{";
    const std::string labels = R"(port="/dev/ttyUSB\"0\\",station="1")";
    EXPECT_NE(text.find("# TYPE rx4480k_station_exceptions_total counter\n"), std::string::npos);
    EXPECT_NE(text.find(name + labels + ",code=\"11\"} 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find(name + labels + ",code=\"6\"} 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(name + labels + ",code=\"10\"}"), std::string::npos);
    EXPECT_EQ(text.find("station=\"2\",code="), std::string::npos);
    EXPECT_NE(text.find(labels + ",status=\"gateway-timeout\"} 2\n"), std::string::npos);
}

TEST(Metrics, PageJsonTellsStaleFromFresh) {
    Board b = board();
    b.take(record(1, milliseconds(0), Status::Ok, 100));
    b.take(record(1, milliseconds(1000), Status::Crc, 0));
    const std::string json = liveJson(*b.snapshot(), kStart + milliseconds(1100));
    EXPECT_NE(json.find(R"({"station":1,"fresh":false,"status":"crc")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("good":{"time":1800000000000,"t":[1.00,1.02,)"), std::string::npos);
    EXPECT_NE(json.find(R"({"station":2,"fresh":false})"), std::string::npos);
    EXPECT_NE(json.find(R"("port":"/dev/ttyUSB\"0\\")"), std::string::npos);
}

// The page draws the module's channels and quantities as the logger tells them, for one line
// and for named lines alike.
TEST(Metrics, PageJsonTellsTheModulesShape) {
    const std::string shape =
        R"(],"module":{"channels":12,"quantities":[{"key":"t","name":"temperature","unit":"℃"},)"
        R"({"key":"h","name":"humidity","unit":"%RH"}]}})";
    Board b = board();
    b.take(record(1, milliseconds(0), Status::Ok, 100));
    const std::string one = liveJson(*b.snapshot(), kStart);
    EXPECT_TRUE(one.ends_with(shape)) << one;
    Board hall({"tcp://gw1", "1.2.3", {1}, milliseconds(1000), seconds(100), "hall"});
    const std::string named = liveJson(Snapshots{hall.snapshot(), b.snapshot()}, kStart);
    EXPECT_TRUE(named.ends_with(shape)) << named;
    EXPECT_EQ(named.find(shape), named.rfind(shape));
}

// Two named lines with a station 1 each: every family once, each sample with its line; the
// page's JSON and the history tell the lines apart.
TEST(Metrics, NamedLinesInOneText) {
    Board hall({"tcp://gw1", "1.2.3", {1}, milliseconds(1000), seconds(100), "hall"});
    Board cellar({"/dev/ttyUSB0", "1.2.3", {1, 3}, milliseconds(10000), seconds(1000), "cellar"});
    Record r = record(1, milliseconds(0), Status::Ok, 2000);
    hall.take(r);
    r.line = 1;
    r.readings[0] = 1500;
    cellar.take(r);
    hall.sweepEnded(7, 1, milliseconds(10));
    cellar.sweepEnded(3, 0, milliseconds(10));
    const Snapshots lines = {hall.snapshot(), cellar.snapshot()};
    const std::string text = metricsText(lines, kStart + milliseconds(500));
    for (const char* family :
         {"rx4480k_temperature_celsius", "rx4480k_station_up", "rx4480k_station_reads_total",
          "rx4480k_sweeps_total", "rx4480k_station_response_time_seconds", "rx4480k_build_info"}) {
        const std::string help = std::string("# HELP ") + family + " ";
        EXPECT_EQ(text.find(help), text.rfind(help)) << family;
        EXPECT_NE(text.find(help), std::string::npos) << family;
    }
    EXPECT_NE(text.find("rx4480k_temperature_celsius{line=\"hall\",port=\"tcp://gw1\",station="
                        "\"1\",channel=\"1\"} 20.00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("rx4480k_temperature_celsius{line=\"cellar\",port=\"/dev/ttyUSB0\","
                        "station=\"1\",channel=\"1\"} 15.00\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("rx4480k_station_up{line=\"cellar\",port=\"/dev/ttyUSB0\",station=\"3\"} 0"),
        std::string::npos);
    EXPECT_NE(text.find("rx4480k_sweeps_total{line=\"hall\",port=\"tcp://gw1\"} 7\n"),
              std::string::npos);
    EXPECT_NE(text.find("rx4480k_sweeps_total{line=\"cellar\",port=\"/dev/ttyUSB0\"} 3\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("rx4480k_sweep_interval_seconds{line=\"cellar\",port=\"/dev/ttyUSB0\"} 10\n"),
        std::string::npos);

    const std::string json = liveJson(lines, kStart + milliseconds(500));
    EXPECT_NE(
        json.find(R"("interval":1000,"sweeps":10,"lines":[{"line":"hall","port":"tcp://gw1")"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find(R"({"line":"cellar","station":1,"fresh":true,)"), std::string::npos);
    EXPECT_NE(json.find(R"({"line":"cellar","station":3,"fresh":false})"), std::string::npos);

    std::string error;
    const auto server = Server::start({"127.0.0.1", false, 0}, {&hall, &cellar}, {}, error);
    ASSERT_TRUE(server) << error;
    const auto first = [&](const std::map<std::string, std::string>& query) {
        const Server::Reply reply = server->answer("/api/history", query);
        const std::size_t t = reply.body.find("\"t\":[[");
        return std::pair{reply.status, t == std::string::npos ? "" : reply.body.substr(t + 6, 5)};
    };
    const std::string from = std::to_string(ms(seconds(-10)));
    const std::string to = std::to_string(ms(seconds(10)));
    EXPECT_EQ(first({{"station", "1"}, {"from", from}, {"to", to}}),
              (std::pair{200u, std::string("20.00")}));
    EXPECT_EQ(first({{"station", "1"}, {"line", "cellar"}, {"from", from}, {"to", to}}),
              (std::pair{200u, std::string("15.00")}));
    EXPECT_EQ(first({{"station", "1"}, {"line", "attic"}}).first, 404u);
    EXPECT_EQ(first({{"station", "3"}, {"line", "hall"}}).first, 404u);
}

TEST(HttpOptions, FromTheCommandLineAndTheConfigFile) {
    using Args = std::vector<std::string_view>;
    const auto none = parseOptions(Args{});
    ASSERT_TRUE(none.options);
    EXPECT_EQ(none.options->http, ""); // nothing listens without the option
    EXPECT_EQ(none.options->httpHistorySpan, hours(24 * 30));
    EXPECT_FALSE(none.options->httpHistorySweeps);
    const auto given = parseOptions(Args{"--http", "127.0.0.1:9480", "--http-history=600"});
    ASSERT_TRUE(given.options) << given.error;
    EXPECT_EQ(given.options->http, "127.0.0.1:9480");
    EXPECT_EQ(given.options->httpHistorySweeps, 600u);
    const auto file = parseOptions(Args{}, "http = :9480\nhttp-history = 3600\n", "log.ini");
    ASSERT_TRUE(file.options) << file.error;
    EXPECT_EQ(file.options->http, ":9480");
    EXPECT_EQ(file.options->httpHistorySweeps, 3600u);
    for (const auto& [text, span] :
         std::initializer_list<std::pair<const char*, milliseconds>>{{"7d", hours(24 * 7)},
                                                                     {"400d", hours(24 * 400)},
                                                                     {"12h", hours(12)},
                                                                     {"90min", minutes(90)},
                                                                     {"1min", minutes(1)}}) {
        const auto spanned = parseOptions(Args{"--http-history", text});
        ASSERT_TRUE(spanned.options) << text << ": " << spanned.error;
        EXPECT_EQ(spanned.options->httpHistorySpan, span) << text;
        EXPECT_FALSE(spanned.options->httpHistorySweeps) << text;
    }
    // A number of sweeps spans them at the interval, at most 400 days.
    for (const auto& [args, span] : std::initializer_list<std::pair<Args, milliseconds>>{
             {Args{}, hours(24 * 30)},
             {Args{"--http-history", "600"}, seconds(600)},
             {Args{"--http-history", "600", "--interval", "10s"}, seconds(6000)},
             {Args{"--http-history", "1000000", "--interval", "596h"}, hours(24 * 400)},
             {Args{"--http-history", "12h", "--interval", "10s"}, hours(12)}}) {
        const auto parsed = parseOptions(args);
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(historySpan(*parsed.options), span) << args.size();
    }
    for (const Args& args :
         {Args{"--http", "9480"}, Args{"--http-history", "5"}, Args{"--http-history", "1000001"},
          Args{"--http-history", "0d"}, Args{"--http-history", "401d"}, Args{"--http-history", "d"},
          Args{"--http-history", "30s"}, Args{"--http-history", "-1d"}, Args{"--http"}}) {
        EXPECT_FALSE(parseOptions(args).options) << args[0] << " " << args.back();
    }
    EXPECT_EQ(parseOptions(Args{}, "http = localhost:80\n", "log.ini").error,
              "log.ini:1: http localhost:80: must be ADDR:PORT such as 127.0.0.1:9480, or :9480 "
              "for every interface");
}
