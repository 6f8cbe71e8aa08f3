// rx-bench-libmodbus: libmodbus as the master, reading the 24 registers the window reads, as
// the floor of request-to-decoded latency on the same pty.
//
//   rx-bench-libmodbus DEVICE [COUNT]

#include "percentile.h"

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rx-bench-libmodbus DEVICE [COUNT]\n");
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    modbus_t* ctx = modbus_new_rtu(argv[1], 19200, 'N', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "rx-bench-libmodbus: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::vector<double> decoded;
    int lost = 0;
    std::uint16_t registers[24];
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int n = modbus_read_registers(ctx, 0, 24, registers);
        const auto end = std::chrono::steady_clock::now();
        if (n != 24) {
            ++lost;
            continue;
        }
        decoded.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    modbus_close(ctx);
    modbus_free(ctx);
    std::printf("decoded_median_us=%.0f decoded_p99_us=%.0f lost=%d\n", percentile(decoded, 0.5),
                percentile(decoded, 0.99), lost);
    return 0;
}
