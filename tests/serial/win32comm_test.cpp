/*
 * Checks the translation between the transport layer's settings and errors and the numbers Win32
 * uses for them. The functions take and return plain values, so no port is opened. One table of
 * line settings is run in both directions, which keeps lineControl() and lineSettings() inverse to
 * each other for its rows.
 */
#include "serial/win32comm.h"

#include <gtest/gtest.h>

namespace serial::win32 {

using transport::CommError;
using transport::LineSettings;
using transport::Parity;
using transport::StopBits;
namespace {

struct LineCase {
    LineSettings settings;
    LineControl control;
};

class LineControlTable : public testing::TestWithParam<LineCase> {};

TEST_P(LineControlTable, FillsTheDcbLineFields) {
    EXPECT_EQ(lineControl(GetParam().settings), GetParam().control);
}

// What the driver reports back reads as the settings that were applied.
TEST_P(LineControlTable, ReadsBackAsTheSettings) {
    EXPECT_EQ(lineSettings(GetParam().control), GetParam().settings);
}

// The control values are baud rate, data bits, parity (0 none, 1 odd, 2 even, 3 mark, 4 space),
// stop bits (0 one, 1 one and a half, 2 two) and a flag that is true in the rows with a parity.
INSTANTIATE_TEST_SUITE_P(
    Table, LineControlTable,
    testing::Values(LineCase{{19200, Parity::None, 8, StopBits::One}, {19200, 8, 0, 0, false}},
                    LineCase{{9600, Parity::Odd, 7, StopBits::Two}, {9600, 7, 1, 2, true}},
                    LineCase{{4800, Parity::Even, 7, StopBits::One}, {4800, 7, 2, 0, true}},
                    LineCase{{1200, Parity::Mark, 6, StopBits::OneAndHalf}, {1200, 6, 3, 1, true}},
                    LineCase{{115200, Parity::Space, 5, StopBits::Two}, {115200, 5, 4, 2, true}}));

TEST(Win32LineSettings, UnknownParityOrStopBitsReadAsNothing) {
    // Parity 5 and, below, stop bits 3 are each one past the last known code.
    EXPECT_EQ(lineSettings({9600, 8, 5, 0, true}), std::nullopt);
    EXPECT_EQ(lineSettings({9600, 8, 0, 3, false}), std::nullopt);
    EXPECT_EQ(lineSettings({9600, 8, 255, 255, false}), std::nullopt);
}

// About twice the line time of each byte (10 bits) in whole milliseconds, never 0 (which would
// mean no limit), plus a second.
TEST(Win32WriteTimeout, TwiceTheLineTimeAndASecond) {
    struct Case {
        std::int32_t baud;
        std::uint32_t perByte;
    };
    // At 9600 baud a byte takes 1.04 ms, twice that is 2.08, rounded up to 3. At 115200 the 0.17
    // ms become 1. A rate of zero or below is reckoned as 1 baud, giving 20000 and no division by
    // zero.
    for (const Case c : {Case{9600, 3}, Case{19200, 2}, Case{1200, 17}, Case{300, 67},
                         Case{115200, 1}, Case{921600, 1}, Case{0, 20000}, Case{-5, 20000}}) {
        EXPECT_EQ(writeTimeout(c.baud), (WriteTimeout{c.perByte, 1000})) << c.baud;
    }
}

TEST(Win32OpenError, TellsAbsentBusyAndOther) {
    EXPECT_EQ(openError(code::kFileNotFound), CommError::NoSuchDevice);
    EXPECT_EQ(openError(code::kPathNotFound), CommError::NoSuchDevice);
    EXPECT_EQ(openError(code::kInvalidName), CommError::NoSuchDevice);
    EXPECT_EQ(openError(code::kDeviceRemoved), CommError::NoSuchDevice);
    // Another program holds the port.
    EXPECT_EQ(openError(code::kAccessDenied), CommError::PortInUse);
    EXPECT_EQ(openError(code::kSharingViolation), CommError::PortInUse);
    // The same code reads differently by situation: a general failure on opening is an I/O error,
    // while deviceGone() below takes it as a lost device. Access denied likewise means busy here
    // and gone there.
    EXPECT_EQ(openError(code::kGenFailure), CommError::IoFailure);
    EXPECT_EQ(openError(0xDEAD), CommError::IoFailure);
}

TEST(Win32DeviceGone, PulledAdapterButNotATimeout) {
    for (const std::uint32_t gone :
         {code::kBrokenPipe, code::kOperationAborted, code::kNotReady, code::kGenFailure,
          code::kDeviceNotConnected, code::kDeviceRemoved, code::kAccessDenied,
          code::kBadCommand}) {
        EXPECT_TRUE(deviceGone(gone)) << gone;
    }
    constexpr std::uint32_t kWaitTimeout = 258, kInvalidParameter = 87;
    EXPECT_FALSE(deviceGone(kWaitTimeout));
    EXPECT_FALSE(deviceGone(kInvalidParameter));
    EXPECT_FALSE(deviceGone(0));
}

} // namespace
} // namespace serial::win32
