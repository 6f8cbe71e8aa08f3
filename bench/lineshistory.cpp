// 1,024 stations behind 64 lines of 16 at 10 s sweeps, each line's board as the logger builds
// it with --http and 30 days of history, every tier full: the memory the history adds to the
// logger, against the tiers of earlier versions (the last hour as it came, a bucket a minute
// for a day, one an hour for the span) in the same run, and the 30-day answer from each.
//
// The tiers are filled through the history's own add(): every sweep of the last hour, and
// before it one record a bucket of the finest tier that answers for that time. A bucket costs
// the same whatever it holds, so the memory is what 30 days of every sweep would leave, in a
// second rather than 265 million records.
//
// usage: rx-bench-lines-history [LOGGER_MB]
// LOGGER_MB: a logger's RSS with these lines and its history (nearly) empty, as bench/lines
// measured it; the history's figure is added to it and set against the 200 MB goal.

#include "logger/http/board.h"
#include "logger/http/history.h"

#include "percentile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace logger::http;
using namespace std::chrono;

namespace {

constexpr int kLines = 64;
constexpr int kStations = 16;
constexpr milliseconds kInterval = seconds(10);
constexpr milliseconds kSpan = hours(24 * 30);
constexpr double kGoalMb = 200;
constexpr double kAnswerGoalMs = 50;

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

Record record(int station, system_clock::time_point at, int base) {
    Record r;
    r.time = at;
    r.station = station;
    r.status = Status::Ok;
    r.responseTime = microseconds(4000);
    for (int i = 0; i < kReadings; ++i) {
        r.readings[static_cast<std::size_t>(i)] = 2000 + (base + i) % 500;
    }
    return r;
}

// The times a station's records come at: one a long bucket, then one a middle bucket for the
// day and a long bucket before the last hour, then every sweep.
std::vector<system_clock::time_point> times(const Layout& layout, system_clock::time_point now) {
    std::vector<system_clock::time_point> out;
    const auto middleFrom = now - hours(24) - layout.longWidth;
    const auto recentFrom = now - hours(1);
    for (auto t = now - kSpan; t < now;) {
        out.push_back(t);
        t += t < middleFrom ? layout.longWidth : t < recentFrom ? layout.middleWidth : kInterval;
    }
    return out;
}

template <typename Add> void fill(const Layout& layout, system_clock::time_point now, Add add) {
    const auto at = times(layout, now);
    for (int line = 0; line < kLines; ++line) {
        for (int station = 1; station <= kStations; ++station) {
            for (std::size_t i = 0; i < at.size(); ++i) {
                add(line, record(station, at[i], static_cast<int>(i)));
            }
        }
    }
}

double answerMs(const StationHistory& history, system_clock::time_point now, int points) {
    HistoryQuery q;
    q.toMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    q.fromMs = q.toMs - kSpan.count();
    q.points = points;
    q.intervalMs = kInterval.count();
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        const auto start = steady_clock::now();
        const std::string json = historyJson(1, history, q);
        ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    return percentile(ms, 0.5);
}

} // namespace

int main(int argc, char** argv) {
    const double loggerMb = argc > 1 ? std::atof(argv[1]) : 0;
    const auto now = system_clock::now();
    std::vector<int> stations;
    for (int s = 1; s <= kStations; ++s) {
        stations.push_back(s);
    }

    const double start = residentMb();
    std::vector<std::unique_ptr<Board>> boards;
    for (int line = 0; line < kLines; ++line) {
        boards.push_back(std::make_unique<Board>(
            Board::Config{"tcp://127.0.0.1:" + std::to_string(1502 + line), "bench", stations,
                          kInterval, kSpan, "gw" + std::to_string(line)}));
    }
    const Layout tiers = layoutFor(kInterval, kSpan);
    fill(tiers, now, [&](int line, const Record& r) { boards[line]->remember(r); });
    const double tiered = residentMb() - start;

    // The tiers of earlier versions, the same stations.
    const Layout before{360, minutes(1), 1440, hours(1), 720};
    const double referenceStart = residentMb();
    std::vector<std::unique_ptr<StationHistory>> old;
    for (int i = 0; i < kLines * kStations; ++i) {
        old.push_back(std::make_unique<StationHistory>(before));
    }
    fill(before, now, [&](int line, const Record& r) {
        old[static_cast<std::size_t>(line * kStations + r.station - 1)]->add(r);
    });
    const double reference = residentMb() - referenceStart;

    const StationHistory& one = *boards[0]->history().station(1);
    const double answer = std::max(answerMs(one, now, 600), answerMs(one, now, 1200));
    const double answerBefore = std::max(answerMs(*old[0], now, 600), answerMs(*old[0], now, 1200));
    const int all = kLines * kStations;
    std::printf("%d stations behind %d lines, 10 s sweeps, 30 days of history, every tier full\n"
                "(filled through the history's add(): every sweep of the last hour, one record a "
                "bucket before)\n",
                all, kLines);
    std::printf("%-34s %12s %14s %8s\n", "", "tiered", "earlier tiers", "ratio");
    std::printf("%-34s %9.1f MB %11.1f MB %8.3f\n", "RSS of the history, all stations", tiered,
                reference, tiered / reference);
    std::printf("%-34s %9.0f kB %11.0f kB\n", "a station's history (heap)",
                static_cast<double>(one.bytes()) / 1e3, static_cast<double>(old[0]->bytes()) / 1e3);
    std::printf("%-34s %9.2f ms %11.2f ms %8.3f  goal <= %.0f ms: %s\n",
                "30-day answer, 600/1200 points", answer, answerBefore, answer / answerBefore,
                kAnswerGoalMs, answer <= kAnswerGoalMs ? "met" : "MISSED");
    bool met = answer <= kAnswerGoalMs;
    if (loggerMb > 0) {
        const double total = loggerMb + tiered;
        std::printf("the logger with it: %.1f MB measured + %.1f MB = %.1f MB (goal <= %.0f MB: "
                    "%s; with the earlier tiers %.1f MB)\n",
                    loggerMb, tiered, total, kGoalMb, total <= kGoalMb ? "met" : "MISSED",
                    loggerMb + reference);
        met = met && total <= kGoalMb;
    }
    return met ? 0 : 1;
}
