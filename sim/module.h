#pragma once

#include "modbus/rtuframe.h"
#include "sim/readings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalDataValue = 3;
constexpr std::uint8_t kDefaultStation = 1;

// The module as seen from the bus: one station answering 8-byte requests.
class Module {
public:
    explicit Module(Readings readings = Readings{}, std::uint8_t station = kDefaultStation);

    void setStation(std::uint8_t station) { station_ = station; }
    std::uint8_t station() const { return station_; }
    const Readings& readings() const { return readings_; }

    // The reply to one request, the readings taken at `seconds`; empty when a real module
    // would stay silent: wrong length, bad CRC, another station. The address query is
    // answered whatever our station is.
    Bytes answer(std::span<const std::uint8_t> request, double seconds) const;

private:
    Bytes readRegisters(std::uint8_t function, std::uint16_t start, std::uint16_t count,
                        double seconds) const;

    Readings readings_;
    std::uint8_t station_;
};

// The exception reply of `station` to a request of `function`, with its CRC.
Bytes exceptionReply(std::uint8_t station, std::uint8_t function, std::uint8_t code);

// The line's timing (modbus/rtutiming.h) at the simulator's 8N1, in whole nanoseconds. One
// character: start bit, 8 data bits, stop bit; rounded down.
std::chrono::nanoseconds characterTime(int baud);

// The silence that ends a frame, rounded up.
std::chrono::nanoseconds frameSilence(int baud);

// The frame silence, but never under modbus::kBurstSilence: a pty carries no timing, and a
// scheduler can split one write; leftovers are caught by resynchronising anyway.
std::chrono::nanoseconds silenceGap(int baud);

// Cuts 8-byte requests out of bytes that arrive in arbitrary pieces. When the 8 bytes at
// the front fail the CRC, one byte is dropped and the next 8 are tried; a partial request
// is forgotten after a silence gap.
class RequestCutter {
public:
    explicit RequestCutter(std::chrono::nanoseconds gap) : gap_(gap) {}

    // Bytes received at `now` (any monotonic clock): the complete requests they finish.
    std::vector<modbus::Frame> feed(std::span<const std::uint8_t> bytes,
                                    std::chrono::nanoseconds now);

    void clear() { buffer_.clear(); }
    std::size_t pending() const { return buffer_.size(); }

private:
    std::chrono::nanoseconds gap_;
    std::chrono::nanoseconds last_{};
    Bytes buffer_;
};

// A reply and which of the modules gave it.
struct Answer {
    std::size_t module = 0;
    Bytes reply;

    bool operator==(const Answer&) const = default;
};

// The modules on one line and the cutter together: received bytes in, replies out. Each
// request is answered by the first module that answers it: its station's, and for the address
// query, to which all would answer at once on a real line, the first module.
class StreamHandler {
public:
    StreamHandler(std::vector<Module> modules, std::chrono::nanoseconds gap)
        : modules_(std::move(modules)), cutter_(gap) {}
    StreamHandler(Module module, std::chrono::nanoseconds gap)
        : StreamHandler(std::vector{module}, gap) {}

    std::vector<Answer> feed(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds now,
                             double seconds);
    const std::vector<Module>& modules() const { return modules_; }
    RequestCutter& cutter() { return cutter_; }

private:
    std::vector<Module> modules_;
    RequestCutter cutter_;
};

} // namespace sim
