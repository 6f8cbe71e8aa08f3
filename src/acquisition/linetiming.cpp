#include "acquisition/linetiming.h"

#include "modbus/rtutiming.h"

namespace acquisition {

using namespace std::chrono;

double characterBits(const serial::LineSettings& line) {
    const double stop = line.stopBits == serial::StopBits::One          ? 1.0
                        : line.stopBits == serial::StopBits::OneAndHalf ? 1.5
                                                                        : 2.0;
    return modbus::characterBits(line.dataBits, line.parity != serial::Parity::None, stop);
}

microseconds characterTime(const serial::LineSettings& line) {
    return modbus::lineTime<microseconds>(1, characterBits(line), line.baud);
}

microseconds interFrameTime(const serial::LineSettings& line) {
    return modbus::frameSilence<microseconds>(characterBits(line), line.baud);
}

microseconds transmitTime(const serial::LineSettings& line, std::size_t bytes) {
    return modbus::lineTime<microseconds>(static_cast<double>(bytes), characterBits(line),
                                          line.baud);
}

milliseconds defaultTimeout(const serial::LineSettings& line) {
    return ceilMs(interFrameTime(line)) + milliseconds(100);
}

milliseconds frameEndSilence(const serial::LineSettings& line) {
    return ceilMs(modbus::burstEndSilence<microseconds>(characterBits(line), line.baud));
}

milliseconds ceilMs(microseconds time) {
    return ceil<milliseconds>(time);
}

} // namespace acquisition
