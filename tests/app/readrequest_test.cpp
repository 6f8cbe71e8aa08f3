/*
 * Checks the path from four typed texts to a read request frame: checkReadRequest parses and
 * range-checks them in the given number format and returns an error or whole-number fields, and
 * readFrame lays those fields out as eight bytes. runCases drives both from tables, so a row
 * without an error tests the parsing and the layout together. The later tests look at the fields,
 * the layout and the reply length on their own.
 */
#include "app/readrequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::ReadRequestError;
using app::ReadRequestTexts;
using modbus::Frame;
using numtext::NumberFormat;

const NumberFormat kPoint{".", "-"};
const NumberFormat kComma{",", "-"};

struct Case {
    ReadRequestTexts texts; // station, function, count, start
    ReadRequestError error;
    Frame frame; // checked only when error is None
};

// Fills the frame of rows that expect an error; runCases does not compare it.
constexpr Frame kNoFrame{};

std::string describe(const ReadRequestTexts& t) {
    return "station '" + t.station + "' function '" + t.function + "' count '" + t.count +
           "' start '" + t.start + "'";
}

void runCases(const std::vector<Case>& cases, const NumberFormat& format) {
    for (const Case& c : cases) {
        // Both tables run through this one loop, so the trace is what tells which row failed.
        SCOPED_TRACE(describe(c.texts));
        const auto check = app::checkReadRequest(c.texts, format);
        EXPECT_EQ(check.error, c.error);
        // The fields are used only when the check passed as expected; a wrong error has already
        // been reported above, and a frame built from its fields would say nothing more.
        if (c.error == ReadRequestError::None && check.error == ReadRequestError::None) {
            EXPECT_EQ(app::readFrame(check.fields), c.frame);
        }
    }
}

TEST(CheckReadRequest, PointLocale) {
    using E = ReadRequestError;
    // Station, count and start are cut to whole numbers, function is rounded with halves to even:
    // 2.9 gives station 2, while 3.5 gives function 4 and 2.5 gives 2. The sign is checked before
    // the cut for station and start, so -0.5 and -0.1 fail, but function -0.5 rounds to 0 and
    // passes. The upper bounds follow the same split: 255.99 is a valid station, 255.5 is not a
    // valid function.
    runCases(
        {
            {{"1", "3", "24", "0"}, E::None, {0x01, 0x03, 0x00, 0x00, 0x00, 0x18, 0, 0}},
            {{"2", "3", "24", "0"}, E::None, {0x02, 0x03, 0x00, 0x00, 0x00, 0x18, 0, 0}},
            {{"0", "0", "1", "0"}, E::None, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0, 0}},
            {{"255", "255", "24", "255"}, E::None, {0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x18, 0, 0}},
            {{"2.9", "3", "24", "0"}, E::None, {0x02, 0x03, 0x00, 0x00, 0x00, 0x18, 0, 0}},
            {{"1", "3.5", "24", "0"}, E::None, {0x01, 0x04, 0x00, 0x00, 0x00, 0x18, 0, 0}},
            {{"1", "2.5", "24", "0"}, E::None, {0x01, 0x02, 0x00, 0x00, 0x00, 0x18, 0, 0}},
            {{"1", "3.6", "24", "0"}, E::None, {0x01, 0x04, 0x00, 0x00, 0x00, 0x18, 0, 0}},
            {{"1", "255.4", "24", "0"}, E::None, {0x01, 0xFF, 0x00, 0x00, 0x00, 0x18, 0, 0}},
            {{"1", "-0.5", "24", "0"}, E::None, {0x01, 0x00, 0x00, 0x00, 0x00, 0x18, 0, 0}},
            {{"1", "3", "24.9", "0"}, E::None, {0x01, 0x03, 0x00, 0x00, 0x00, 0x18, 0, 0}},
            {{"1", "3", "1", "12.7"}, E::None, {0x01, 0x03, 0x00, 0x0C, 0x00, 0x01, 0, 0}},
            {{"255.99", "3", "2", "255.5"}, E::None, {0xFF, 0x03, 0x00, 0xFF, 0x00, 0x02, 0, 0}},
            {{" 1 ", "\t3", "1e1", "+5"}, E::None, {0x01, 0x03, 0x00, 0x05, 0x00, 0x0A, 0, 0}},
            // Count range.
            {{"1", "3", "25", "0"}, E::CountRange, kNoFrame},
            {{"1", "3", "0", "0"}, E::CountRange, kNoFrame},
            {{"1", "3", "0.5", "0"}, E::CountRange, kNoFrame},
            {{"1", "3", "-3", "0"}, E::CountRange, kNoFrame},
            {{"1", "3", "1e300", "0"}, E::CountRange, kNoFrame},
            {{"1", "3", "-1e300", "0"}, E::CountRange, kNoFrame},
            // Station, function and start out of 0..255.
            {{"300", "3", "24", "0"}, E::StationFormat, kNoFrame},
            {{"-1", "3", "24", "0"}, E::StationFormat, kNoFrame},
            {{"-0.5", "3", "24", "0"}, E::StationFormat, kNoFrame},
            {{"256", "3", "24", "0"}, E::StationFormat, kNoFrame},
            {{"1e300", "3", "24", "0"}, E::StationFormat, kNoFrame},
            {{"-1e300", "3", "24", "0"}, E::StationFormat, kNoFrame},
            {{"1", "255.5", "24", "0"}, E::FunctionFormat, kNoFrame},
            {{"1", "-0.6", "24", "0"}, E::FunctionFormat, kNoFrame},
            {{"1", "1e300", "24", "0"}, E::FunctionFormat, kNoFrame},
            {{"1", "3", "24", "256"}, E::StartFormat, kNoFrame},
            {{"1", "3", "24", "-0.1"}, E::StartFormat, kNoFrame},
            {{"1", "3", "24", "-1e300"}, E::StartFormat, kNoFrame},
            // Texts that are no numbers, tested station, function, count, start.
            {{"", "3", "24", "0"}, E::StationFormat, kNoFrame},
            {{"1", "x", "24", "0"}, E::FunctionFormat, kNoFrame},
            {{"1", "3", "", "0"}, E::CountFormat, kNoFrame},
            {{"1", "3", "24", "abc"}, E::StartFormat, kNoFrame},
            {{"1", "3", "24", "1e999"}, E::StartFormat, kNoFrame},
            {{"1,5", "3", "24", "0"}, E::StationFormat, kNoFrame},
            {{"", "3", "", "0"}, E::StationFormat, kNoFrame},
            {{"1", "", "", ""}, E::FunctionFormat, kNoFrame},
            {{"1", "3", "x", "x"}, E::CountFormat, kNoFrame},
            {{"1", "3", "99", "x"}, E::StartFormat, kNoFrame},
            // Precedence among range checks: count first, then station, function, start.
            {{"300", "3", "25", "0"}, E::CountRange, kNoFrame},
            {{"300", "300", "24", "300"}, E::StationFormat, kNoFrame},
            {{"1", "300", "24", "300"}, E::FunctionFormat, kNoFrame},
            // A format error anywhere beats every range error.
            {{"300", "3", "25", "x"}, E::StartFormat, kNoFrame},
        },
        kPoint);
}

TEST(CheckReadRequest, CommaLocale) {
    using E = ReadRequestError;
    // Here 0,5 parses and is cut to 0, so it fails on range, while 24.9 is no number in this
    // format and fails on format.
    runCases(
        {
            {{"2,9", "3,5", "24,9", "1,2"}, E::None, {0x02, 0x04, 0x00, 0x01, 0x00, 0x18, 0, 0}},
            {{"2.9", "3", "24", "0"}, E::StationFormat, kNoFrame},
            {{"1", "3.5", "24", "0"}, E::FunctionFormat, kNoFrame},
            {{"1", "3", "24.9", "0"}, E::CountFormat, kNoFrame},
            {{"1", "3", "0,5", "0"}, E::CountRange, kNoFrame},
        },
        kComma);
}

TEST(CheckReadRequest, FieldsHoldTheWholeNumbers) {
    // The texts come as station, function, count, start. 4.5 gives 4 because its half goes to the
    // even side, not because it is cut.
    const auto check = app::checkReadRequest({"17.8", "4.5", "12.99", "200.2"}, kPoint);
    ASSERT_EQ(check.error, ReadRequestError::None);
    EXPECT_EQ(check.fields.station, 17);
    EXPECT_EQ(check.fields.function, 4);
    EXPECT_EQ(check.fields.count, 12);
    EXPECT_EQ(check.fields.start, 200);
}

TEST(ReadFrame, LaysOutTheFields) {
    // Unlike the texts, the fields put start before count: 0xEF is the start and lands in byte 3,
    // 0x12 is the count and lands in byte 5. Bytes 2 and 4 are 0, and so are the last two, which
    // readFrame leaves at 0.
    const Frame frame = app::readFrame({0xAB, 0xCD, 0xEF, 0x12});
    const Frame want = {0xAB, 0xCD, 0x00, 0xEF, 0x00, 0x12, 0x00, 0x00};
    EXPECT_EQ(frame, want);
}

TEST(ExpectedReplyLength, TwoBytesPerRegisterPlusFive) {
    EXPECT_EQ(modbus::expectedReplyLength(1), 7);
    EXPECT_EQ(modbus::expectedReplyLength(24), 53);
}

} // namespace
