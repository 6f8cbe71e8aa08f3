#include "acquisition/linetiming.h"

#include "modbus/rtutiming.h"

#include <algorithm>
#include <cmath>

namespace acquisition {

using namespace std::chrono;

double characterBits(const transport::LineSettings& line) {
    const double parity = line.parity == transport::Parity::None ? 0.0 : 1.0;
    const double stop = line.stopBits == transport::StopBits::One          ? 1.0
                        : line.stopBits == transport::StopBits::OneAndHalf ? 1.5
                                                                           : 2.0;
    return 1.0 + line.dataBits + parity + stop;
}

microseconds characterTime(const transport::LineSettings& line) {
    return microseconds(static_cast<long long>(std::ceil(characterBits(line) * 1e6 / line.baud)));
}

microseconds interFrameTime(const transport::LineSettings& line) {
    if (line.baud > modbus::kFixedSilenceAboveBaud) {
        return modbus::kFixedFrameSilence;
    }
    return microseconds(static_cast<long long>(
        std::ceil(modbus::kFrameSilenceCharacters * characterBits(line) * 1e6 / line.baud)));
}

microseconds transmitTime(const transport::LineSettings& line, std::size_t bytes) {
    return microseconds(static_cast<long long>(
        std::ceil(static_cast<double>(bytes) * characterBits(line) * 1e6 / line.baud)));
}

milliseconds defaultTimeout(const transport::LineSettings& line) {
    return ceilMs(interFrameTime(line)) + kReplyMargin;
}

milliseconds frameEndSilence(const transport::LineSettings& line) {
    return std::max(ceilMs(interFrameTime(line)), modbus::kBurstSilence);
}

milliseconds ceilMs(microseconds time) {
    return ceil<milliseconds>(time);
}

} // namespace acquisition
