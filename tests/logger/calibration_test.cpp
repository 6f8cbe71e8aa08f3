/*
 * Checks the trimming of single probe readings along its whole path. A text row becomes an offset
 * in hundredths and a gain, the row is applied to a record's readings, and the corrected record
 * goes out as a JSON line and is read back with its uncorrected values. Rows arriving through a
 * config text or the command line are also checked against the stations read and against each
 * other. Each test builds its own rows and records, so they share no state and run in any order.
 */
#include "logger/calibration.h"
#include "logger/logoptions.h"
#include "logger/rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using logger::Calibration;

// Offsets are written in whole units but held in hundredths, so "-0.30" gives -30 and "50" gives
// 5000. A row without a fifth field gets a gain of 1.0, and runs of blanks or tabs count as one
// separator.
TEST(Calibration, ParsesRows) {
    struct Case {
        const char* text;
        int station, channel;
        bool humidity;
        int offset;
        double gain;
    };
    const Case cases[] = {
        {"2 5 t -0.30", 2, 5, false, -30, 1.0},
        {"  247\t12 h +1.5 1.02 ", 247, 12, true, 150, 1.02},
        {"1 1 t 0", 1, 1, false, 0, 1.0},
        {"1 1 h 50 0.5", 1, 1, true, 5000, 0.5},
        {"1 1 t 0.005", 1, 1, false, 0, 1.0}, // a half hundredth to the even one
        {"1 1 t 0.015", 1, 1, false, 2, 1.0},
    };
    for (const Case& c : cases) {
        std::string error;
        // The row is empty on a refusal, so the assertion has to stop the test before the
        // dereferences below.
        const auto row = logger::parseCalibration(c.text, error);
        ASSERT_TRUE(row) << c.text << ": " << error;
        EXPECT_EQ(row->station, c.station) << c.text;
        EXPECT_EQ(row->channel, c.channel) << c.text;
        EXPECT_EQ(row->humidity, c.humidity) << c.text;
        EXPECT_EQ(row->offset, c.offset) << c.text;
        EXPECT_DOUBLE_EQ(row->gain, c.gain) << c.text;
    }
}

TEST(Calibration, RefusesRows) {
    // Each text breaks one rule, and the second member is only a fragment of the expected message.
    // The numeric cases sit just outside limits that ParsesRows accepts: 247 against 248, 50
    // against 50.01, a gain of 0.5 against 0.49.
    const std::pair<const char*, const char*> cases[] = {
        {"", "must be STATION CHANNEL"},
        {"2 5 t", "must be STATION CHANNEL"},
        {"2 5 t 1 1 1", "must be STATION CHANNEL"},
        {"0 5 t 1", "station must be 1..247"},
        {"248 5 t 1", "station must be 1..247"},
        {"2 0 t 1", "channel must be 1..12"},
        {"2 13 t 1", "channel must be 1..12"},
        {"2 x t 1", "channel must be 1..12"},
        {"2 5 T 1", "t (temperature) or h"},
        {"2 5 rh 1", "t (temperature) or h"},
        {"2 5 t 50.01", "offset must be"},
        {"2 5 t -51", "offset must be"},
        {"2 5 t 1,5", "offset must be"},
        {"2 5 t 1 0.49", "gain must be"},
        {"2 5 t 1 2.01", "gain must be"},
        {"2 5 t 1 x", "gain must be"},
    };
    for (const auto& [text, why] : cases) {
        std::string error;
        EXPECT_FALSE(logger::parseCalibration(text, error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << ": " << error;
    }
}

TEST(Calibration, CorrectsWithinTheRegistersRange) {
    // The gain comes first, then the offset: -500 * 1.1 + 150 is -400, while adding first would
    // give -385. Rounding is to the nearest, 2345 * 1.02 = 2391.9 giving 2392, and results stop at
    // -45535 and 20000, so 19990 + 50 ends at 20000.
    const struct {
        int raw, offset;
        double gain;
        int want;
    } cases[] = {
        {2345, -30, 1.0, 2315},    {2345, 0, 1.02, 2392},   {-500, 150, 1.1, -400},
        {0, 25, 1.0, 25},          {19990, 50, 1.0, 20000}, {-45500, -100, 1.0, -45535},
        {20000, 5000, 2.0, 20000}, {1, 0, 0.5, 0}, // 0.5 goes to the even 0
    };
    for (const auto& c : cases) {
        Calibration row;
        row.offset = c.offset;
        row.gain = c.gain;
        EXPECT_EQ(logger::corrected(c.raw, row), c.want) << c.raw << " " << c.offset;
    }
}

TEST(Calibration, RecordOfItsStationOnly) {
    std::vector<Calibration> rows(2);
    // Readings alternate temperature and humidity by channel, at index 2 * (channel - 1), plus 1
    // for humidity. This row therefore meets readings[0], and the next one, channel 12 humidity,
    // meets readings[23].
    rows[0] = {2, 1, false, 100, 1.0, "a"};
    rows[1] = {2, 12, true, -200, 1.0, "b"};
    acquisition::Record record;
    record.station = 2;
    record.readings[0] = 2000;
    record.readings[23] = 4000;
    record.readings[2] = 1000; // t2: no row
    // Copied before any correction, so both records start from equal readings and differ only in
    // their station.
    acquisition::Record other = record;
    other.station = 3;
    logger::calibrate(record, rows);
    logger::calibrate(other, rows);
    EXPECT_EQ(record.readings[0], 2100);
    EXPECT_EQ(record.readings[23], 3800);
    EXPECT_EQ(record.readings[2], 1000);
    // The raw copy holds the readings from before the correction; a record of a station without
    // rows gets none.
    ASSERT_TRUE(record.raw);
    EXPECT_EQ((*record.raw)[0], 2000);
    EXPECT_EQ((*record.raw)[23], 4000);
    EXPECT_FALSE(other.raw);
    EXPECT_EQ(other.readings[0], 2000);
    // No reading stays none: a trimmed probe without a sensor is not 0 + offset.
    acquisition::Record empty;
    empty.station = 2;
    logger::calibrate(empty, rows);
    EXPECT_FALSE(empty.readings[0]);
    ASSERT_TRUE(empty.raw);
}

// The rows of a config: a station not read or a probe trimmed twice is refused where it
// stands, the line's stations counting in a [line] section.
TEST(Calibration, ConfigRowsRefusedWithTheirLine) {
    // Messages are compared whole, including the place of the offending row. In the last case the
    // row stands above the sections and so counts for both lines: line a reads station 5 and
    // passes, line b does not and is named.
    const std::pair<const char*, const char*> cases[] = {
        {"stations = 1,2\ncalibrate = 3 1 t 0.5\n",
         "test.conf:2: calibrate: station 3 is not among the stations read"},
        {"calibrate = 1 13 t 0.5\n",
         "test.conf:1: calibrate 1 13 t 0.5: the channel must be 1..12"},
        {"calibrate = 1 2 h 1\n\ncalibrate = 1 2 h -1\n",
         "test.conf:3: calibrate: station 1 channel 2 h is trimmed already, at test.conf:1"},
        {"[line a]\nport = COM1\nstations = 4\ncalibrate = 1 2 t 1\n",
         "line a: test.conf:4: calibrate: station 1 is not among the stations read"},
        {"calibrate = 5 2 t 1\n[line a]\nport = COM1\nstations = 5\n[line b]\nport = COM2\n",
         "line b: test.conf:1: calibrate: station 5 is not among the stations read"},
    };
    for (const auto& [ini, error] : cases) {
        EXPECT_EQ(logger::parseOptions({}, ini, "test.conf").error, error) << ini;
    }
    const auto parsed = logger::parseOptions(
        {}, "calibrate = 1 2 t 1\n[line a]\nport = COM1\ncalibrate = 1 2 h 1.5 1.1\n", "test.conf");
    ASSERT_TRUE(parsed.options) << parsed.error;
    ASSERT_EQ(parsed.lines.size(), 1u);
    // One row from above the section and one from within it: both reach the line.
    EXPECT_EQ(parsed.lines[0].options.calibrations.size(), 2u);
    const std::string_view args[] = {"--stations", "1,2",         "--calibrate",
                                     "2 1 t 1",    "--calibrate", "2 1 t 2"};
    // On the command line the option's own text stands where a file and line number would.
    EXPECT_EQ(logger::parseOptions(args).error,
              "--calibrate 2 1 t 2: calibrate: station 2 channel 1 t is trimmed already, at "
              "--calibrate 2 1 t 1");
}

// "t" and "h" are the corrected readings; "t_raw" and "h_raw" follow them only where a row
// corrected the record, and read back. Lines without them read as before.
TEST(Calibration, JsonLinesCarryTheRaw) {
    acquisition::Record record;
    record.station = 2;
    record.status = acquisition::Status::Ok;
    record.readings[0] = 2000;
    logger::calibrate(record, {{2, 1, false, -150, 1.0, "a"}});
    const std::string line = logger::jsonLine(record, "hall");
    // Eleven nulls, which with the one value before them make the twelve channels of each array.
    const std::string nulls = "null,null,null,null,null,null,null,null,null,null,null";
    EXPECT_NE(line.find("\"t\":[18.50," + nulls + "],\"h\":[null," + nulls + "],\"t_raw\":[20.00," +
                        nulls + "],\"h_raw\":[null," + nulls + "],\"exception\":null}\n"),
              std::string::npos)
        << line;
    std::string name;
    const auto back = logger::parseJsonLine(line, &name);
    ASSERT_TRUE(back);
    EXPECT_EQ(name, "hall");
    EXPECT_EQ(back->readings, record.readings);
    EXPECT_EQ(back->raw, record.raw);
    // Same corrected readings without the raw copy, so the raw keys must be missing from its line.
    acquisition::Record plain = record;
    plain.raw.reset();
    const auto again = logger::parseJsonLine(logger::jsonLine(plain));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->raw);
    std::string cut = line;
    // Cuts from the comma before "h_raw" up to the one before "exception", leaving valid JSON with
    // "t_raw" alone.
    cut.erase(cut.find(",\"h_raw\""), cut.find(",\"exception\"") - cut.find(",\"h_raw\""));
    EXPECT_FALSE(logger::parseJsonLine(cut)) << "t_raw without h_raw";
}

} // namespace
