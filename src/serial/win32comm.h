#pragma once

#include "transport/commerror.h"
#include "transport/linesettings.h"

#include <cstdint>
#include <optional>

namespace serial::win32 {

// What the Windows communications API says and takes, as plain numbers, so that the mapping is
// tested on every platform; win32serialbackend.cpp checks them against <windows.h>.
namespace code {
constexpr std::uint32_t kFileNotFound = 2;          // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kPathNotFound = 3;          // ERROR_PATH_NOT_FOUND
constexpr std::uint32_t kAccessDenied = 5;          // ERROR_ACCESS_DENIED
constexpr std::uint32_t kInvalidName = 123;         // ERROR_INVALID_NAME
constexpr std::uint32_t kSharingViolation = 32;     // ERROR_SHARING_VIOLATION
constexpr std::uint32_t kBadCommand = 22;           // ERROR_BAD_COMMAND
constexpr std::uint32_t kNotReady = 21;             // ERROR_NOT_READY
constexpr std::uint32_t kGenFailure = 31;           // ERROR_GEN_FAILURE
constexpr std::uint32_t kBrokenPipe = 109;          // ERROR_BROKEN_PIPE
constexpr std::uint32_t kOperationAborted = 995;    // ERROR_OPERATION_ABORTED
constexpr std::uint32_t kDeviceNotConnected = 1167; // ERROR_DEVICE_NOT_CONNECTED
constexpr std::uint32_t kDeviceRemoved = 1617;      // ERROR_DEVICE_REMOVED
constexpr std::uint32_t kNoSuchDevice = 433;        // ERROR_NO_SUCH_DEVICE (not in mingw's headers)
} // namespace code

// The DCB's line fields: BaudRate, ByteSize, Parity (NOPARITY 0, ODDPARITY 1, EVENPARITY 2,
// MARKPARITY 3, SPACEPARITY 4) and StopBits (ONESTOPBIT 0, ONE5STOPBITS 1, TWOSTOPBITS 2).
struct LineControl {
    std::uint32_t baudRate = 0;
    std::uint8_t byteSize = 8;
    std::uint8_t parity = 0;
    std::uint8_t stopBits = 0;
    bool checkParity = false; // fParity
    friend bool operator==(const LineControl&, const LineControl&) = default;
};

LineControl lineControl(const transport::LineSettings& settings);

// The settings a DCB's line fields stand for; no value for a parity or stop-bit code beyond
// those above.
std::optional<transport::LineSettings> lineSettings(const LineControl& control);

// COMMTIMEOUTS' write fields in milliseconds: a write that the line cannot take within about
// twice its time on the wire (10 bits a byte) and a second fails instead of freezing the window.
struct WriteTimeout {
    std::uint32_t perByte = 0;  // WriteTotalTimeoutMultiplier
    std::uint32_t constant = 0; // WriteTotalTimeoutConstant
    friend bool operator==(const WriteTimeout&, const WriteTimeout&) = default;
};
WriteTimeout writeTimeout(std::int32_t baud);

// Why CreateFile refused a COM port. A port another program holds answers ERROR_ACCESS_DENIED
// (the serial drivers open for one program only), one that does not exist a not-found code.
transport::CommError openError(std::uint32_t systemError);

// Whether a failed read or write means that the device has gone: a USB adapter pulled out
// aborts the pending transfers or answers that the device is gone or not ready.
bool deviceGone(std::uint32_t systemError);

} // namespace serial::win32
