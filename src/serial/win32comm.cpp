/*
 * Translates between the program's line settings and the plain numbers of a Windows DCB, and turns
 * system error codes into the program's own errors. The functions keep no state and call nothing
 * in the system, so each result depends on the argument alone. The two settings functions are
 * inverses for parity and stop bits, and must change together.
 */
#include "serial/win32comm.h"

#include <algorithm>
#include <iterator>

namespace serial::win32 {

using transport::CommError;
using transport::LineSettings;
using transport::Parity;
using transport::StopBits;

LineControl lineControl(const LineSettings& settings) {
    LineControl control;
    control.baudRate = static_cast<std::uint32_t>(settings.baud);
    control.byteSize = static_cast<std::uint8_t>(settings.dataBits);
    switch (settings.parity) {
    case Parity::None:
        control.parity = 0;
        break;
    case Parity::Odd:
        control.parity = 1;
        break;
    case Parity::Even:
        control.parity = 2;
        break;
    case Parity::Mark:
        control.parity = 3;
        break;
    case Parity::Space:
        control.parity = 4;
        break;
    }
    control.checkParity = settings.parity != Parity::None;
    switch (settings.stopBits) {
    case StopBits::One:
        control.stopBits = 0;
        break;
    case StopBits::OneAndHalf:
        control.stopBits = 1;
        break;
    case StopBits::Two:
        control.stopBits = 2;
        break;
    }
    return control;
}

std::optional<LineSettings> lineSettings(const LineControl& control) {
    constexpr Parity parities[] = {Parity::None, Parity::Odd, Parity::Even, Parity::Mark,
                                   Parity::Space};
    constexpr StopBits stops[] = {StopBits::One, StopBits::OneAndHalf, StopBits::Two};
    // The codes index the tables, whose order has to match the switches in lineControl: parity 2
    // gives Even, while parity 5 would read past the end and so gives no value.
    if (control.parity >= std::size(parities) || control.stopBits >= std::size(stops)) {
        return std::nullopt;
    }
    LineSettings settings;
    settings.baud = static_cast<std::int32_t>(control.baudRate);
    settings.dataBits = control.byteSize;
    settings.parity = parities[control.parity];
    settings.stopBits = stops[control.stopBits];
    return settings;
}

WriteTimeout writeTimeout(std::int32_t baud) {
    // 20 bit times a byte, rounded up to whole milliseconds.
    const std::int64_t rate = std::max<std::int64_t>(baud, 1);
    // At 9600 baud, (20000 + 9599) / 9600 gives 3 ms a byte; from 20000 baud up it is 1 ms. A baud
    // of zero or less counts as 1, which avoids dividing by zero.
    return {static_cast<std::uint32_t>((20000 + rate - 1) / rate), 1000};
}

CommError openError(std::uint32_t systemError) {
    switch (systemError) {
    case code::kFileNotFound:
    case code::kPathNotFound:
    case code::kInvalidName:
    case code::kNoSuchDevice:
    case code::kDeviceNotConnected:
    case code::kDeviceRemoved:
        return CommError::NoSuchDevice;
    case code::kAccessDenied:
    case code::kSharingViolation:
        return CommError::PortInUse;
    default:
        return CommError::IoFailure;
    }
}

bool deviceGone(std::uint32_t systemError) {
    switch (systemError) {
    // The same code means a port in use when opening, but a lost device once the port is open.
    case code::kAccessDenied:
    case code::kBadCommand:
    case code::kNotReady:
    case code::kGenFailure:
    case code::kBrokenPipe:
    case code::kOperationAborted:
    case code::kDeviceNotConnected:
    case code::kDeviceRemoved:
    case code::kNoSuchDevice:
    case code::kFileNotFound:
        return true;
    default:
        return false;
    }
}

} // namespace serial::win32
