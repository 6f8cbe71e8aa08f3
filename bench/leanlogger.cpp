// rx-bench-leanlogger: the reference for the logger's benchmark. A plain loop on libmodbus
// doing the logger's work: every station in turn, the 24 registers, 3.5 characters of silence
// before each request (libmodbus keeps none of its own), one CSV row a record written with one
// write(2), sweeps timed from their start on a fixed grid.
//
//   rx-bench-leanlogger DEVICE BAUD STATIONS SWEEPS INTERVAL_MS CSV
//
// Prints "sweeps=N p50_ms=X p99_ms=Y timeouts=T" on standard output.

#include "percentile.h"

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono;

// Hundredths with the module's rule: above 20000 means value − 65536; 65535 no reading.
int hundredthsText(char* out, std::uint16_t raw) {
    if (raw == 65535) {
        return 0;
    }
    const int value = raw > 20000 ? raw - 65536 : raw;
    const int magnitude = std::abs(value);
    return std::sprintf(out, "%s%d.%02d", value < 0 ? "-" : "", magnitude / 100, magnitude % 100);
}

// One row as the logger writes it: time, station, status, response time, 12 × (t, h).
int csvRow(char* out, int station, bool ok, double responseMs, const std::uint16_t* registers) {
    const auto now = system_clock::now();
    const auto ms = floor<milliseconds>(now);
    const std::time_t t = system_clock::to_time_t(floor<seconds>(now));
    std::tm utc{};
    gmtime_r(&t, &utc);
    int n = std::sprintf(out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ,%d,%s,", utc.tm_year + 1900,
                         utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                         static_cast<int>(ms.time_since_epoch().count() % 1000), station,
                         ok ? "ok" : "timeout");
    if (ok) {
        n += std::sprintf(out + n, "%.1f", responseMs);
    }
    for (int r = 0; r < 24; ++r) {
        out[n++] = ',';
        if (ok) {
            n += hundredthsText(out + n, registers[r]);
        }
    }
    out[n++] = '\n';
    return n;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: rx-bench-leanlogger DEVICE BAUD STATIONS SWEEPS INTERVAL_MS "
                             "CSV\n");
        return 2;
    }
    const int stations = std::atoi(argv[3]);
    const int sweeps = std::atoi(argv[4]);
    const milliseconds interval(std::atoi(argv[5]));
    modbus_t* ctx = modbus_new_rtu(argv[1], std::atoi(argv[2]), 'N', 8, 1);
    const int csv = ::open(argv[6], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (ctx == nullptr || csv < 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "rx-bench-leanlogger: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 0, 500000);
    // 3.5 characters of 10 bits; 1.75 ms above 19200 baud.
    const int baud = std::atoi(argv[2]);
    const auto gap = baud > 19200 ? microseconds(1750) : microseconds(35'000'000 / baud + 1);
    std::vector<double> sweepMs;
    int timeouts = 0;
    std::uint16_t registers[24];
    char row[512];
    auto next = steady_clock::now();
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        const auto start = steady_clock::now();
        for (int station = 1; station <= stations; ++station) {
            if (station > 1) {
                std::this_thread::sleep_for(gap);
            }
            modbus_set_slave(ctx, station);
            const auto sent = steady_clock::now();
            const bool ok = modbus_read_registers(ctx, 0, 24, registers) == 24;
            const double ms = duration<double, std::milli>(steady_clock::now() - sent).count();
            timeouts += ok ? 0 : 1;
            const int n = csvRow(row, station, ok, ms, registers);
            if (::write(csv, row, static_cast<std::size_t>(n)) != n) {
                std::perror("rx-bench-leanlogger: write");
                return 1;
            }
        }
        sweepMs.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        next += interval;
        std::this_thread::sleep_until(next);
    }
    modbus_close(ctx);
    modbus_free(ctx);
    ::close(csv);
    std::printf("sweeps=%d p50_ms=%.2f p99_ms=%.2f timeouts=%d\n", sweeps, percentile(sweepMs, 0.5),
                percentile(sweepMs, 0.99), timeouts);
    return 0;
}
