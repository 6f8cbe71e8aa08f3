#include "win32comm.h"

#include <gtest/gtest.h>

namespace serial::win32 {
namespace {

struct LineCase {
    LineSettings settings;
    LineControl control;
};

class LineControlTable : public testing::TestWithParam<LineCase> {};

TEST_P(LineControlTable, FillsTheDcbLineFields) {
    EXPECT_EQ(lineControl(GetParam().settings), GetParam().control);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineControlTable,
    testing::Values(LineCase{{19200, Parity::None, 8, StopBits::One}, {19200, 8, 0, 0, false}},
                    LineCase{{9600, Parity::Odd, 7, StopBits::Two}, {9600, 7, 1, 2, true}},
                    LineCase{{4800, Parity::Even, 7, StopBits::One}, {4800, 7, 2, 0, true}},
                    LineCase{{1200, Parity::Mark, 6, StopBits::OneAndHalf}, {1200, 6, 3, 1, true}},
                    LineCase{{115200, Parity::Space, 5, StopBits::Two}, {115200, 5, 4, 2, true}}));

TEST(Win32OpenError, TellsAbsentBusyAndOther) {
    EXPECT_EQ(openError(code::kFileNotFound), CommError::NoSuchDevice);
    EXPECT_EQ(openError(code::kPathNotFound), CommError::NoSuchDevice);
    EXPECT_EQ(openError(code::kInvalidName), CommError::NoSuchDevice);
    EXPECT_EQ(openError(code::kDeviceRemoved), CommError::NoSuchDevice);
    // Another program holds the port.
    EXPECT_EQ(openError(code::kAccessDenied), CommError::PortInUse);
    EXPECT_EQ(openError(code::kSharingViolation), CommError::PortInUse);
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
