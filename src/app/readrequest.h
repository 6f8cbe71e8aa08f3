#pragma once

#include "modbus/rtuframe.h"
#include "text/number.h"

#include <cstdint>
#include <string>

namespace app {

// The texts of the four Modbus boxes.
struct ReadRequestTexts {
    std::string station;
    std::string function;
    std::string count;
    std::string start;
};

// Which check refused the texts; each has its own message in the window.
enum class ReadRequestError {
    None,
    StationFormat,
    FunctionFormat,
    CountFormat,
    StartFormat,
    CountRange,
};

struct ReadRequestFields {
    std::uint8_t station = 0;
    std::uint8_t function = 0;
    std::uint8_t start = 0;
    std::uint8_t count = 0;
};

struct ReadRequestCheck {
    ReadRequestError error = ReadRequestError::None;
    ReadRequestFields fields; // meaningful only when error is None
};

// Checks in this order: each box numeric (station, function, count, start), the count's floor
// within 1..rx4480k::kRegisters, then station and start floors and the function's nearest whole
// number (half to even) within 0..255, reported with that box's format error.
ReadRequestCheck checkReadRequest(const ReadRequestTexts& texts,
                                  const numtext::NumberFormat& format);

// Bytes 0 to 5 of the read request; bytes 6 and 7 are left 0 for the CRC.
modbus::Frame readFrame(const ReadRequestFields& fields);

} // namespace app
