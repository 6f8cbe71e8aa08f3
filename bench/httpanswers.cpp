// Time per answer of the logger's HTTP server over loopback, on boards filled in memory:
// /metrics with 32 stations, a day of one-second sweeps of 16 stations and 30 days of one
// station through /api/history. Each against the same server's 404, the floor of a request on
// this machine. Then one station's 30 days of history in memory, measured on the heap, against
// the same records all kept as they came (the ring before there were tiers), and the answer
// from each; last the history refilled after a restart from a day of one station's JSON
// Lines, against reading the file's lines alone.
#include "logger/http/board.h"
#include "logger/http/httpside.h"
#include "logger/http/server.h"
#include "logger/rows.h"
#include "percentile.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace logger;
using namespace logger::http;
using namespace std::chrono;

namespace {

Record record(int station, system_clock::time_point at, int i) {
    Record r;
    r.time = at;
    r.station = station;
    r.status = i % 500 == 0 ? Status::Timeout : Status::Ok;
    r.responseTime = microseconds(3000 + i % 2000);
    if (r.status == Status::Ok) {
        for (int k = 0; k < kReadings; ++k) {
            r.readings[k] = 2000 + (i + 37 * k) % 1500;
        }
    }
    return r;
}

// One GET on a fresh connection, as Prometheus's first scrape makes it; the body's size.
std::size_t get(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n";
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        std::exit(1);
    }
    std::size_t total = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return total;
}

struct Figure {
    double p50;
    double p99;
    std::size_t bytes;
};

template <typename Path> Figure timed(int port, int runs, Path path) {
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = steady_clock::now();
        bytes = get(port, path(i));
        ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    return {percentile(ms, 0.5), percentile(ms, 0.99), bytes};
}

void print(const char* what, const Figure& f, const Figure& floor, double goal) {
    std::printf("%-44s %8.3f %8.3f %9zu %8.1f %8.1f  %s\n", what, f.p50, f.p99, f.bytes,
                f.p50 / floor.p50, goal, f.p99 < goal ? "ok" : "MISSED");
}

std::unique_ptr<Server> serve(const Board& board) {
    std::string error;
    auto server =
        Server::start({"127.0.0.1", false, 0}, board, {"<html></html>", "", "", ""}, error);
    if (!server) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return server;
}

// The history refilled from a day of one station's records, against reading the lines alone.
void recallFigure(system_clock::time_point now) {
    const int day = 86400;
    const auto path = std::filesystem::temp_directory_path() /
                      ("rx-bench-recall-" + std::to_string(::getpid()) + ".jsonl");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < day; ++i) {
            out << jsonLine(record(1, now - seconds(day - i), i));
        }
    }
    const auto readStart = steady_clock::now();
    std::ifstream in(path, std::ios::binary);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        lines += line.empty() ? 0 : 1;
    }
    const double readMs = duration<double, std::milli>(steady_clock::now() - readStart).count();
    Board board({"/dev/ttyUSB0", "bench", {1}, milliseconds(1000), hours(24), {}});
    const auto recallStart = steady_clock::now();
    const Recalled recalled = recallJsonLines(path.string(), {&board}, day);
    const double recallMs = duration<double, std::milli>(steady_clock::now() - recallStart).count();
    std::printf("history refilled from %zu of %zu lines (%.0f MB, %zu unusable): %.0f ms, %.1f× "
                "reading the lines alone (%.0f ms)\n",
                recalled.records, lines,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6, recalled.unusable,
                recallMs, recallMs / readMs, readMs);
    std::filesystem::remove(path);
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

struct Held {
    std::unique_ptr<StationHistory> history;
    std::size_t heap; // bytes on the heap, as malloc counts them
    double addUs;     // per record
};

// One station's records of `days` at one each `step`, into a history cut as `layout` says.
Held filled(const Layout& layout, int days, system_clock::time_point now,
            seconds step = seconds(1)) {
    const std::size_t before = heapInUse();
    Held held{std::make_unique<StationHistory>(layout), 0, 0};
    const auto records = static_cast<int>(days * 86400 / step.count());
    const auto start = steady_clock::now();
    for (int i = 0; i < records; ++i) {
        held.history->add(record(1, now - step * (records - i), i));
    }
    held.addUs = duration<double, std::micro>(steady_clock::now() - start).count() / records;
    held.heap = heapInUse() - before;
    return held;
}

// The answer to a 30-day query in process, median of `runs`.
double answerMs(const StationHistory& history, const HistoryQuery& q, int runs,
                std::size_t& bytes) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = steady_clock::now();
        bytes = historyJson(1, history, q).size();
        ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    return percentile(ms, 0.5);
}

// 30 days of one station at one sweep a second: its memory and its answer, tiered and as the
// plain ring of every record kept them; then the same over HTTP, against the 404.
bool monthFigures(system_clock::time_point now, const Figure& floor) {
    const int days = 30;
    const Held tiered = filled(layoutFor(seconds(1), hours(24 * days)), days, now);
    std::size_t tieredBytes = 0, plainBytes = 0;
    HistoryQuery q;
    q.toMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    q.fromMs = q.toMs - duration_cast<milliseconds>(hours(24 * days)).count();
    q.points = 1200;
    const double tieredMs = answerMs(*tiered.history, q, 20, tieredBytes);
    double plainMs = 0;
    std::size_t plainHeap = 0;
    double plainAddUs = 0;
    {
        // Every record as it came, the ring of earlier versions.
        const Layout all{static_cast<std::size_t>(days) * 86400, minutes(1), 1, hours(1), 1};
        const Held plain = filled(all, days, now);
        plainMs = answerMs(*plain.history, q, 5, plainBytes);
        plainHeap = plain.heap;
        plainAddUs = plain.addUs;
    }
    std::printf("30 days of 1 s, one station:        tiered   all records kept   ratio\n");
    std::printf("  memory (heap)                   %7.2f MB %11.1f MB %9.4f  goal <= 1 MB %s\n",
                static_cast<double>(tiered.heap) / 1e6, static_cast<double>(plainHeap) / 1e6,
                static_cast<double>(tiered.heap) / static_cast<double>(plainHeap),
                tiered.heap <= 1000000 ? "ok" : "MISSED");
    const Held tenSeconds =
        filled(layoutFor(seconds(10), hours(24 * days)), days, now, seconds(10));
    std::printf(
        "  memory at 10 s sweeps           %7.2f MB   (all records kept: a tenth of the above)\n",
        static_cast<double>(tenSeconds.heap) / 1e6);
    std::printf("  a record in                     %7.3f µs %11.3f µs %9.2f\n", tiered.addUs,
                plainAddUs, tiered.addUs / plainAddUs);
    std::printf("  30-day answer, 1200 points      %7.2f ms %11.2f ms %9.3f  (%zu / %zu bytes)\n",
                tieredMs, plainMs, tieredMs / plainMs, tieredBytes, plainBytes);

    Board board({"/dev/ttyUSB0", "bench", {1}, milliseconds(1000), hours(24 * days), {}});
    for (int i = 0; i < days * 86400; ++i) {
        board.take(record(1, now - seconds(days * 86400 - i), i));
    }
    auto server = serve(board);
    const std::string range = "&from=" + std::to_string(q.fromMs) + "&to=" + std::to_string(q.toMs);
    const Figure month = timed(server->port(), 100, [&](int i) {
        return "/api/history?station=1" + range + "&points=" + (i % 2 ? "1200" : "5000");
    });
    print("/api/history, 30 d of 1 s, 1200/5000 points", month, floor, 50);
    return tiered.heap <= 1000000 && month.p99 < 50;
}

} // namespace

int main() {
    const auto now = system_clock::now();
    std::vector<int> stations32, stations16;
    for (int s = 1; s <= 32; ++s) {
        stations32.push_back(s);
        if (s <= 16) {
            stations16.push_back(s);
        }
    }
    Board metricsBoard({"/dev/ttyUSB0", "bench", stations32, milliseconds(1000), seconds(100), {}});
    for (int s : stations32) {
        for (int i = 0; i < 50; ++i) {
            metricsBoard.take(record(s, now - seconds(50 - i), i));
        }
    }
    metricsBoard.sweepEnded(50, 0, milliseconds(900));

    const int day = 86400;
    Board dayBoard({"/dev/ttyUSB0", "bench", stations16, milliseconds(1000), hours(24 * 30), {}});
    const auto fillStart = steady_clock::now();
    for (int i = 0; i < day; ++i) {
        for (int s : stations16) {
            dayBoard.take(record(s, now - seconds(day - i), i));
        }
    }
    const double fillUs =
        duration<double, std::micro>(steady_clock::now() - fillStart).count() / (16.0 * day);

    auto metricsServer = serve(metricsBoard);
    auto dayServer = serve(dayBoard);
    const auto from = duration_cast<milliseconds>((now - seconds(day)).time_since_epoch()).count();
    const auto to = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::string range = "&from=" + std::to_string(from) + "&to=" + std::to_string(to);

    const Figure floor = timed(metricsServer->port(), 400, [](int) { return "/nothing"; });
    const Figure scrape = timed(metricsServer->port(), 400, [](int) { return "/metrics"; });
    const Figure history = timed(dayServer->port(), 160, [&](int i) {
        return "/api/history?station=" + std::to_string(1 + i % 16) + range + "&points=1200";
    });
    const Figure widest = timed(dayServer->port(), 32, [&](int i) {
        return "/api/history?station=" + std::to_string(1 + i % 16) + range + "&points=5000";
    });
    std::printf("%-44s %8s %8s %9s %8s %8s\n", "answer (fresh connection each)", "p50 ms", "p99 ms",
                "bytes", "/404", "goal ms");
    print("404 (the floor)", floor, floor, 5);
    print("/metrics, 32 stations", scrape, floor, 5);
    print("/api/history, 24 h of 1 s, 1200 points", history, floor, 50);
    print("/api/history, 24 h of 1 s, 5000 points", widest, floor, 50);
    std::printf("a record into the board and its history: %.2f µs (16 × 86400 records)\n", fillUs);
    const bool month = monthFigures(now, floor);
    recallFigure(now);
    return scrape.p99 < 5 && history.p99 < 50 && widest.p99 < 50 && month ? 0 : 1;
}
