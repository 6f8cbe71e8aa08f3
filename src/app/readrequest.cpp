#include "app/readrequest.h"

#include "modbus/rx4480k.h"

#include <cmath>

namespace app {

namespace {

// Compared as doubles so that 1e300 or -1e300 never reaches an integer conversion.
bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

} // namespace

ReadRequestCheck checkReadRequest(const ReadRequestTexts& texts,
                                  const numtext::NumberFormat& format) {
    const auto station = numtext::parseNumber(texts.station, format);
    if (!station) {
        return {ReadRequestError::StationFormat, {}};
    }
    const auto function = numtext::parseNumber(texts.function, format);
    if (!function) {
        return {ReadRequestError::FunctionFormat, {}};
    }
    const auto count = numtext::parseNumber(texts.count, format);
    if (!count) {
        return {ReadRequestError::CountFormat, {}};
    }
    const auto start = numtext::parseNumber(texts.start, format);
    if (!start) {
        return {ReadRequestError::StartFormat, {}};
    }

    const double countWhole = std::floor(*count);
    if (!within(countWhole, 1, rx4480k::kRegisters)) {
        return {ReadRequestError::CountRange, {}};
    }

    // Refused rather than stored as 0, which would address the broadcast station.
    const double stationWhole = std::floor(*station);
    if (!within(stationWhole, 0, 255)) {
        return {ReadRequestError::StationFormat, {}};
    }
    const double functionWhole = numtext::roundHalfEven(*function);
    if (!within(functionWhole, 0, 255)) {
        return {ReadRequestError::FunctionFormat, {}};
    }
    const double startWhole = std::floor(*start);
    if (!within(startWhole, 0, 255)) {
        return {ReadRequestError::StartFormat, {}};
    }

    ReadRequestCheck check;
    check.fields.station = static_cast<std::uint8_t>(stationWhole);
    check.fields.function = static_cast<std::uint8_t>(functionWhole);
    check.fields.start = static_cast<std::uint8_t>(startWhole);
    check.fields.count = static_cast<std::uint8_t>(countWhole);
    return check;
}

modbus::Frame readFrame(const ReadRequestFields& fields) {
    // The shared request, its CRC left for the window's own steps to put.
    modbus::Frame frame =
        modbus::requestFrame({fields.station, fields.function, fields.start, fields.count});
    frame[6] = frame[7] = 0;
    return frame;
}

} // namespace app
