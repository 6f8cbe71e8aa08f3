#pragma once

#include "modbus/rx4480k.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace acquisition {

// How one station's exchange of a sweep ended.
enum class Status {
    Ok,
    Timeout,        // no byte came back
    Crc,            // a reply of full length whose CRC is wrong
    Exception,      // the module refused the request
    Short,          // the line fell silent before the reply was complete
    Invalid,        // a sound frame that does not answer the request (station, function, count)
    Offline,        // no request went out: the port or the gateway's connection was down
    GatewayPath,    // the gateway has no path to the station (exception 10)
    GatewayTimeout, // the gateway had no answer from the station (exception 11)
};

std::string_view statusName(Status status);

// Every status, for those who count or list them all (a new status belongs here too).
inline constexpr std::array kStatuses{
    Status::Ok,      Status::Timeout, Status::Crc,         Status::Exception,     Status::Short,
    Status::Invalid, Status::Offline, Status::GatewayPath, Status::GatewayTimeout};

// One station's readings at one sweep. Readings are hundredths of ℃ or %RH; none where the
// module has no reading, where the request did not reach, or when the reply was bad.
struct Record {
    std::chrono::system_clock::time_point time;
    int line = 0; // which of the logger's lines, in the order they were named
    int station = 0;
    Status status = Status::Timeout;
    std::optional<std::chrono::microseconds> responseTime; // none for a timeout
    std::optional<std::uint8_t> exceptionCode; // the exception's, the gateway's included
    rx4480k::Readings readings{};
    // The readings as the module gave them, where the logger corrected them by a calibration.
    std::optional<rx4480k::Readings> raw;

    // Channel c's (0 is channel 1) reading of one of rx4480k's quantities.
    const std::optional<int>& reading(int channel, int quantity) const {
        return readings[rx4480k::readingAt(channel, quantity)];
    }
    const std::optional<int>& temperature(int channel) const {
        return reading(channel, rx4480k::kTemperature);
    }
    const std::optional<int>& humidity(int channel) const {
        return reading(channel, rx4480k::kHumidity);
    }
};

} // namespace acquisition
