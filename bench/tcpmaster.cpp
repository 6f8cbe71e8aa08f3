// rx-bench-libmodbus-tcp: a lean libmodbus Modbus TCP master, the reference for the logger's
// sweeps through a gateway: every station in turn, 24 registers each, one line a record.
//
//   rx-bench-libmodbus-tcp HOST PORT STATIONS SWEEPS OUTPUT

#include <modbus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: rx-bench-libmodbus-tcp HOST PORT STATIONS SWEEPS OUTPUT\n");
        return 2;
    }
    const int stations = std::atoi(argv[3]);
    const int sweeps = std::atoi(argv[4]);
    modbus_t* ctx = modbus_new_tcp(argv[1], std::atoi(argv[2]));
    std::FILE* out = std::fopen(argv[5], "w");
    if (ctx == nullptr || out == nullptr || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "rx-bench-libmodbus-tcp: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::uint16_t registers[24];
    int lost = 0;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        for (int station = 1; station <= stations; ++station) {
            modbus_set_slave(ctx, station);
            if (modbus_read_registers(ctx, 0, 24, registers) != 24) {
                ++lost;
                continue;
            }
            // The record: hundredths, below zero above 20000, none for 65535.
            std::fprintf(out, "%d", station);
            for (const std::uint16_t r : registers) {
                if (r == 65535) {
                    std::fputs(",", out);
                } else {
                    const int v = r <= 20000 ? r : r - 65536;
                    std::fprintf(out, ",%.2f", v / 100.0);
                }
            }
            std::fputc('\n', out);
        }
    }
    std::fclose(out);
    modbus_close(ctx);
    modbus_free(ctx);
    std::printf("lost %d\n", lost);
    return lost == 0 ? 0 : 1;
}
