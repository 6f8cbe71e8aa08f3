/*
 * Derives the line's durations from its settings: characterBits() gives the length of one
 * character, and the modbus timing templates turn that and the baud rate into microseconds, which
 * ceilMs() rounds up where whole milliseconds are needed.
 */
#include "acquisition/linetiming.h"

#include "modbus/rtutiming.h"

namespace acquisition {

using namespace std::chrono;

double characterBits(const transport::LineSettings& line) {
    // A double, since one and a half stop bits make a fractional character length; any setting
    // other than One or OneAndHalf counts as two.
    const double stop = line.stopBits == transport::StopBits::One          ? 1.0
                        : line.stopBits == transport::StopBits::OneAndHalf ? 1.5
                                                                           : 2.0;
    return modbus::characterBits(line.dataBits, line.parity != transport::Parity::None, stop);
}

microseconds characterTime(const transport::LineSettings& line) {
    return modbus::lineTime<microseconds>(1, characterBits(line), line.baud);
}

microseconds interFrameTime(const transport::LineSettings& line) {
    return modbus::frameSilence<microseconds>(characterBits(line), line.baud);
}

microseconds transmitTime(const transport::LineSettings& line, std::size_t bytes) {
    return modbus::lineTime<microseconds>(static_cast<double>(bytes), characterBits(line),
                                          line.baud);
}

milliseconds defaultTimeout(const transport::LineSettings& line) {
    // At 9600 8N1, 3.646 ms becomes 4 ms, so the timeout is 104 ms.
    return ceilMs(interFrameTime(line)) + kReplyMargin;
}

milliseconds frameEndSilence(const transport::LineSettings& line) {
    return ceilMs(modbus::burstEndSilence<microseconds>(characterBits(line), line.baud));
}

milliseconds ceilMs(microseconds time) {
    // A duration_cast would truncate 3646 µs to 3 ms; ceil gives 4, and leaves an exact 4000 µs at
    // 4.
    return ceil<milliseconds>(time);
}

} // namespace acquisition
