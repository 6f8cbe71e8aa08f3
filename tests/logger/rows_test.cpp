/*
 * Pins the exact text a record becomes: CSV rows, JSON lines and MQTT messages, with the Home
 * Assistant discovery configs beside them. Most record tests start from sample(), change a copy
 * and compare whole strings, so a change of format shows up here at once. JSON lines also go back
 * through parseJsonLine, and expectReadBack compares the result with the record allowing for the
 * response time's lost digits. The MQTT tests tie the state payload to jsonLine, so the log and
 * the broker carry the same text.
 */
#include "logger/mqttmessages.h"
#include "logger/rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using acquisition::Record;
using acquisition::Status;

// A good reply whose readings name their own slot: slot i holds 100 * i + 5 hundredths, so slot 22
// prints as 22.05 and a mix-up of slots shows in the text. Even slots are temperatures, odd ones
// humidities, and channel n begins at slot 2 * (n - 1).
acquisition::Record sample() {
    acquisition::Record record;
    // 2026-12-31 07:21:34.123 UTC
    record.time = system_clock::time_point(milliseconds(1798701694123LL));
    record.station = 5;
    record.status = acquisition::Status::Ok;
    // Finer than the text keeps: it is written as 61.2 ms and so reads back as 61200 microseconds.
    record.responseTime = microseconds(61234);
    for (int i = 0; i < rx4480k::kReadings; ++i) {
        record.readings[static_cast<std::size_t>(i)] = 100 * i + 5;
    }
    // One negative value, so that the sign is covered in rows, lines and messages alike.
    record.readings[1] = -100;
    record.readings[20] = std::nullopt; // channel 11 has no sensor
    record.readings[21] = std::nullopt;
    return record;
}

// A record as `line` gave it back: the response time as written, in tenths of a millisecond.
void expectReadBack(const Record& got, const Record& want, const std::string& line) {
    EXPECT_EQ(got.time, want.time) << line;
    EXPECT_EQ(got.station, want.station) << line;
    EXPECT_EQ(got.status, want.status) << line;
    EXPECT_EQ(got.readings, want.readings) << line;
    EXPECT_EQ(got.exceptionCode, want.exceptionCode) << line;
    EXPECT_EQ(got.responseTime.has_value(), want.responseTime.has_value()) << line;
    if (want.responseTime) {
        // Integer division drops what the text does not hold: 61234 / 100 * 100 = 61200. A time
        // already in whole tenths, such as 61000, must come back unchanged.
        EXPECT_EQ(got.responseTime->count(), want.responseTime->count() / 100 * 100) << line;
    }
}

TEST(IsoTime, UtcWithMilliseconds) {
    // Zero shows that the milliseconds are padded to three digits. The last case is a leap day in
    // a century year, and its .999 must not be rounded up into the next second.
    const std::pair<long long, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1798701694123LL, "2026-12-31T07:21:34.123Z"},
        {951782400999LL, "2000-02-29T00:00:00.999Z"},
    };
    for (const auto& [ms, want] : cases) {
        EXPECT_EQ(logger::isoTime(system_clock::time_point(milliseconds(ms))), want);
    }
}

TEST(HundredthsText, Table) {
    // -2 is the awkward one: its whole part is 0, which has no sign, so the minus must be written
    // separately. 7 needs the padding zero. -45535 and 20000 are the lowest and highest values
    // that parseJsonLine accepts.
    const std::pair<int, const char*> cases[] = {
        {0, "0.00"},     {7, "0.07"},         {2345, "23.45"},   {-2, "-0.02"},
        {-100, "-1.00"}, {-45535, "-455.35"}, {20000, "200.00"},
    };
    for (const auto& [value, want] : cases) {
        EXPECT_EQ(logger::hundredthsText(value), want);
    }
}

TEST(CsvRow, HeaderAndRow) {
    // Temperature and humidity alternate by channel, in the order of the slots in
    // Record::readings, so a row can be written by walking the slots once.
    EXPECT_EQ(logger::csvHeader(),
              "time,station,status,response_ms,t1,h1,t2,h2,t3,h3,t4,h4,t5,h5,t6,h6,t7,h7,t8,h8,"
              "t9,h9,t10,h10,t11,h11,t12,h12,exception\n");
    // Channel 11 leaves two empty fields between 19.05 and 22.05, which keeps channel 12 under its
    // own columns. The comma at the end is the empty exception field.
    EXPECT_EQ(logger::csvRow(sample()),
              "2026-12-31T07:21:34.123Z,5,ok,61.2,0.05,-1.00,2.05,3.05,4.05,5.05,6.05,7.05,8.05,"
              "9.05,10.05,11.05,12.05,13.05,14.05,15.05,16.05,17.05,18.05,19.05,,,22.05,23.05,\n");
}

TEST(CsvRow, ABadReplyHasNoReadings) {
    acquisition::Record record = sample();
    record.status = acquisition::Status::Timeout;
    record.responseTime.reset();
    // The row keeps its 29 fields, so it has 28 commas however little the record holds.
    record.readings = {};
    EXPECT_EQ(logger::csvRow(record),
              "2026-12-31T07:21:34.123Z,5,timeout,,,,,,,,,,,,,,,,,,,,,,,,,,\n");
}

TEST(JsonLine, NullForNoReading) {
    // Slots 2 * c and 2 * c + 1 go to place c of "t" and "h". A missing reading is written as null
    // and not left out, because the place in the array is what tells the channel.
    EXPECT_EQ(logger::jsonLine(sample()),
              "{\"time\":\"2026-12-31T07:21:34.123Z\",\"station\":5,\"status\":\"ok\","
              "\"response_ms\":61.2,"
              "\"t\":[0.05,2.05,4.05,6.05,8.05,10.05,12.05,14.05,16.05,18.05,null,22.05],"
              "\"h\":[-1.00,3.05,5.05,7.05,9.05,11.05,13.05,15.05,17.05,19.05,null,23.05],"
              "\"exception\":null}\n");
    acquisition::Record record = sample();
    record.status = acquisition::Status::Crc;
    // A reply with a bad CRC did arrive, so unlike the timeout above it has a response time: 900
    // microseconds is 0.9 ms.
    record.responseTime = microseconds(900);
    record.readings = {};
    EXPECT_EQ(logger::jsonLine(record),
              "{\"time\":\"2026-12-31T07:21:34.123Z\",\"station\":5,\"status\":\"crc\","
              "\"response_ms\":0.9,"
              "\"t\":[null,null,null,null,null,null,null,null,null,null,null,null],"
              "\"h\":[null,null,null,null,null,null,null,null,null,null,null,null],"
              "\"exception\":null}\n");
}

// The code of an exception, the gateway's own included, is the last field of a row and of a
// line; a line written before it was there still reads.
TEST(ExceptionCode, LastInRowAndLine) {
    Record record = sample();
    record.status = Status::GatewayTimeout;
    // The code goes out as a plain number beside the status name. The response time stays, as the
    // exception is a reply too.
    record.exceptionCode = 11;
    record.readings = {};
    EXPECT_EQ(logger::csvRow(record),
              "2026-12-31T07:21:34.123Z,5,gateway-timeout,61.2,,,,,,,,,,,,,,,,,,,,,,,,,11\n");
    const std::string line = logger::jsonLine(record);
    EXPECT_TRUE(line.ends_with("null],\"exception\":11}\n")) << line;
    // Lacks the "exception" member and the line end as well; neither is needed for a record, and
    // the code is then empty, not 0.
    const std::string older =
        "{\"time\":\"2026-12-31T07:21:34.123Z\",\"station\":5,"
        "\"status\":\"exception\",\"response_ms\":0.9,"
        "\"t\":[null,null,null,null,null,null,null,null,null,null,null,null],"
        "\"h\":[null,null,null,null,null,null,null,null,null,null,null,null]}";
    const auto read = logger::parseJsonLine(older);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, Status::Exception);
    EXPECT_FALSE(read->exceptionCode);
    // A code is 1 to 255. 0 and 256 are just outside, the empty text leaves a member without a
    // value, and x is not JSON.
    for (const char* code : {"0", "256", "", "x"}) {
        std::string bad = line;
        // The closing brace is part of the search, so this finds the exception's value only while
        // that member is the last one.
        bad.replace(bad.find(":11}"), 4, std::string(":") + code + "}");
        EXPECT_FALSE(logger::parseJsonLine(bad)) << bad;
    }
}

// What jsonLine writes reads back as the record, the response time to a tenth of a ms.
TEST(ParseJsonLine, ReadsBackWhatWasWritten) {
    std::vector<Record> records;
    // Runs over the shared list of statuses, so a status added to that list is tested here without
    // a change, and fails if its name cannot be read back.
    for (Status status : acquisition::kStatuses) {
        Record r = sample();
        r.status = status;
        if (status != Status::Ok) {
            r.readings = {};
        }
        if (status == Status::Exception || status == Status::GatewayPath ||
            status == Status::GatewayTimeout) {
            // 255 is the highest code a line may carry. GatewayTimeout gets 10 here but 11 in the
            // test above: the status has to be read from its name and must not be worked out from
            // the code.
            r.exceptionCode = status == Status::Exception ? 255 : 10;
        }
        records.push_back(r);
    }
    // The edges in one record: the highest station address Modbus allows, a leap day, no response
    // time, the lowest and highest readings, a negative one with no whole part, and zero.
    Record extremes = sample();
    extremes.station = 247;
    extremes.time = system_clock::time_point(milliseconds(951782400999LL)); // 2000-02-29
    extremes.responseTime.reset();
    extremes.readings[0] = -45535;
    extremes.readings[2] = -2;
    extremes.readings[4] = 20000;
    extremes.readings[6] = 0;
    records.push_back(extremes);
    for (const Record& want : records) {
        const std::string line = logger::jsonLine(want);
        const auto got = logger::parseJsonLine(line);
        ASSERT_TRUE(got) << line;
        expectReadBack(*got, want, line);
        // Digits are lost in the first writing only: 61234 microseconds becomes 61.2, reads as
        // 61200 and is 61.2 again. A log can therefore be read and rewritten without drifting.
        EXPECT_EQ(logger::jsonLine(*got), line) << "written again, the same line";
    }
}

// A named line goes into the column and key after the time, and reads back; a line of a
// logger that names none reads back without one.
TEST(LineNames, ColumnKeyAndReadBack) {
    EXPECT_TRUE(logger::csvHeader(true).starts_with("time,line,station,status,response_ms,t1,"));
    EXPECT_TRUE(
        logger::csvRow(sample(), "hall").starts_with("2026-12-31T07:21:34.123Z,hall,5,ok,"));
    // Four letters and one comma: the name adds its own field and changes nothing else in the row.
    // Without a name there is no empty field either.
    EXPECT_EQ(logger::csvRow(sample(), "hall").size(), logger::csvRow(sample()).size() + 5);
    const std::string line = logger::jsonLine(sample(), "cellar-2");
    EXPECT_TRUE(line.starts_with(
        "{\"time\":\"2026-12-31T07:21:34.123Z\",\"line\":\"cellar-2\",\"station\":5,"));
    // Starts with a leftover value to show that the parser overwrites it. A line without a name
    // sets it to empty further down, so one string can serve for a whole file without a name
    // carrying over to the next record.
    std::string name = "stale";
    const auto got = logger::parseJsonLine(line, &name);
    ASSERT_TRUE(got) << line;
    EXPECT_EQ(name, "cellar-2");
    EXPECT_EQ(got->station, 5);
    EXPECT_EQ(got->readings, sample().readings);
    EXPECT_EQ(logger::jsonLine(*got, name), line);
    ASSERT_TRUE(logger::parseJsonLine(logger::jsonLine(sample()), &name));
    EXPECT_EQ(name, "");
    // The first is cut inside the name. The second is whole JSON with a good name, but has no
    // station, and a name does not make up for a missing field.
    for (const char* cut : {"{\"time\":\"2026-12-31T07:21:34.123Z\",\"line\":\"hall",
                            "{\"time\":\"2026-12-31T07:21:34.123Z\",\"line\":\"hall\",\"status\":"
                            "\"ok\"}"}) {
        EXPECT_FALSE(logger::parseJsonLine(cut, &name)) << cut;
    }
    // The name as another writer puts it: after the other members, with spaces; one that is
    // no text, or no line's name (an escaped line end would break the line written again),
    // makes the line no record.
    std::string spaced = logger::jsonLine(sample());
    // The search runs from the back because the line ends in a brace and a line end; the new
    // member must go in before that brace.
    spaced.insert(spaced.rfind('}'), ",  \"line\" : \"hall\" ");
    ASSERT_TRUE(logger::parseJsonLine(spaced, &name)) << spaced;
    EXPECT_EQ(name, "hall");
    // Four values that are not strings, then an empty name, one with a line end and one that
    // begins with a digit. Digits further on are fine, as in cellar-2.
    for (const char* bad : {"7", "[\"hall\"]", "{}", "true", "\"\"", "\"hall\\nx\"", "\"2nd\""}) {
        std::string named = logger::jsonLine(sample());
        named.insert(named.rfind('}'), std::string(",\"line\":") + bad);
        EXPECT_FALSE(logger::parseJsonLine(named, &name)) << named;
    }
}

// A line cut off by a crash, another program's line, a hand edit: none of them is a record.
TEST(ParseJsonLine, AnythingElseIsNone) {
    // The cases below are mostly this line with one thing changed, so that a refusal points to
    // that change. It ends in a brace and a line end: taking two characters off loses the brace.
    const std::string good = logger::jsonLine(sample());
    // The first "0.05" in the line is channel 1's temperature. -0.01 is refused though it lies
    // within the range, because it would be register 65535, which means no reading. 200.01 and
    // -455.36 are one hundredth past the ends. Station 18446744073709551617 is 2^64 + 1 and would
    // become 1 if it wrapped; 256 would become 0 in a byte. 0.055 and 61.25 have a digit more than
    // the logger writes and are refused, not rounded.
    const std::string cases[] = {
        "",
        "{}",
        good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 2),
        good + "{",
        "[" + good,
        std::string(good).replace(good.find("\"ok\""), 4, "\"fine\""),
        std::string(good).replace(good.find("07:21"), 5, "25:21"),
        std::string(good).replace(good.find("12-31"), 5, "02-30"),
        std::string(good).replace(good.find("2026-"), 5, "2026/"),
        std::string(good).replace(good.find("0.05"), 4, "x.05"),
        std::string(good).replace(good.find("0.05"), 4, "200.01"),  // beyond what a module
        std::string(good).replace(good.find("0.05"), 4, "-455.36"), // register holds
        std::string(good).replace(good.find("0.05"), 4, "-0.01"),
        std::string(good).replace(good.find("2026-"), 5, "2263-"), // beyond system_clock
        std::string(good).replace(good.find("\"station\":5"), 11, "\"station\":0"),
        std::string(good).replace(good.find("61.2"), 4, "-61.2"),
        std::string(good).replace(good.find("22.05]"), 6, "22.05,1.00]"),
        std::string(good).replace(good.find("\"t\""), 3, "\"T\""),
        std::string(good).replace(good.find("0.05"), 4, "0.055"), // no hundredth
        std::string(good).replace(good.find("0.05"), 4, "\"0.05\""),
        std::string(good).replace(good.find("0.05"), 4, "NaN"),
        std::string(good).replace(good.find("0.05"), 4, "1e400"),
        std::string(good).replace(good.find("0.05"), 4, "[]"),
        std::string(good).replace(good.find("\"station\":5"), 11, "\"station\":5.5"),
        std::string(good).replace(good.find("\"station\":5"), 11, "\"station\":\"5\""),
        std::string(good).replace(good.find("\"station\":5"), 11, "\"station\":256"),
        std::string(good).replace(good.find("\"station\":5"), 11,
                                  "\"station\":18446744073709551617"),
        std::string(good).replace(good.find("\"ok\""), 4, "1"),
        std::string(good).replace(good.find("61.2"), 4, "\"61.2\""),
        std::string(good).replace(good.find("61.2"), 4, "61.25"),
        std::string(good).replace(good.find(",\"status\":\"ok\""), 14, ""),
        std::string(good).replace(good.find("\"time\":\""), 32, ""),
        "[" + good.substr(0, good.size() - 1) + "]",
        "{\n", // a record as `jq .` spreads it over lines, line by line
        good.substr(0, 1) + std::string(logger::kLongestJsonLine, ' ') + good.substr(1),
        "  \"time\": \"2026-12-31T07:21:34.123Z\",",
    };
    for (const std::string& line : cases) {
        // The line is printed on a failure, as the loop gives no other hint which case it was.
        EXPECT_FALSE(logger::parseJsonLine(line)) << line;
    }
}

// The logger's fields as other JSON writers leave them (printed by Python 3.11's json and by
// jq 1.6): spaces, numbers in their shortest form, members reordered or added. All the same
// record; a missing response time is none.
TEST(ParseJsonLine, AnyWritersSpellingOfTheFields) {
    acquisition::Record want;
    want.time = system_clock::time_point(milliseconds(1798701694123LL));
    want.station = 5;
    want.status = acquisition::Status::Ok;
    // A whole number of milliseconds, because the lines spell it as 61.0, 61 and 61.00 and these
    // have to mean the same.
    want.responseTime = microseconds(61000);
    // In hundredths, {} where the lines have null. 5860 is written as 58.60, 58.6 and 5.86e1
    // below, 2000 also as 20 and 2e1, and -0 has to give a plain 0.
    const std::optional<int> t[] = {5860, 2000, -100, 5, 20000, -45535, 0, 1230, {}, 110, 220, 330};
    const std::optional<int> h[] = {4550, {}, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1010};
    for (int c = 0; c < rx4480k::kChannels; ++c) {
        // Weaves the two arrays back into slots, the reverse of what jsonLine does: t[c] to 2 * c
        // and h[c] to the slot after it.
        want.readings[static_cast<std::size_t>(2 * c)] = t[c];
        want.readings[static_cast<std::size_t>(2 * c + 1)] = h[c];
    }
    const std::string lines[] = {
        // the logger's own
        R"({"time":"2026-12-31T07:21:34.123Z","station":5,"status":"ok","response_ms":61.0,"t":[58.60,20.00,-1.00,0.05,200.00,-455.35,0.00,12.30,null,1.10,2.20,3.30],"h":[45.50,null,1.00,2.00,3.00,4.00,5.00,6.00,7.00,8.00,9.00,10.10]})",
        // json.dumps
        R"({"time": "2026-12-31T07:21:34.123Z", "station": 5, "status": "ok", "response_ms": 61.0, "t": [58.6, 20.0, -1.0, 0.05, 200.0, -455.35, 0.0, 12.3, null, 1.1, 2.2, 3.3], "h": [45.5, null, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.1]})",
        // json.dumps(sort_keys=True, separators=(",", ":"))
        R"({"h":[45.5,null,1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.1],"response_ms":61.0,"station":5,"status":"ok","t":[58.6,20.0,-1.0,0.05,200.0,-455.35,0.0,12.3,null,1.1,2.2,3.3],"time":"2026-12-31T07:21:34.123Z"})",
        // jq -c .
        R"({"time":"2026-12-31T07:21:34.123Z","station":5,"status":"ok","response_ms":61,"t":[58.6,20,-1,0.05,200,-455.35,0,12.3,null,1.1,2.2,3.3],"h":[45.5,null,1,2,3,4,5,6,7,8,9,10.1]})",
        // jq -c '{h,t,station,time,status,response_ms,line:"COM4"}'
        R"({"h":[45.5,null,1,2,3,4,5,6,7,8,9,10.1],"t":[58.6,20,-1,0.05,200,-455.35,0,12.3,null,1.1,2.2,3.3],"station":5,"time":"2026-12-31T07:21:34.123Z","status":"ok","response_ms":61,"line":"COM4"})",
        // by hand, with a CR from a Windows editor
        "\t{ \"t\" : [5.86e1,2e1,-1,5E-2,200,-455.35,-0,12.3,null,1.1,2.2,3.3] , "
        "\"status\":\"ok\",\"station\":5,"
        "\"h\":[45.5,null,1,2,3,4,5,6,7,8,9,10.1],\"response_ms\":61.00,\"time\":\"2026-12-31T07:"
        "21:34.123Z\"}\r\n",
    };
    for (const std::string& line : lines) {
        // No string for the name is passed, so the COM4 line also shows that a name nobody asks
        // for does not spoil the record.
        const auto got = logger::parseJsonLine(line);
        ASSERT_TRUE(got) << line;
        expectReadBack(*got, want, line);
    }
    // Spaces up to the longest line counted.
    std::string spaced(lines[0]);
    // Fills the line to exactly kLongestJsonLine characters, which is still read. The table of
    // refused lines above has one that is longer.
    spaced.insert(1, logger::kLongestJsonLine - spaced.size(), ' ');
    EXPECT_TRUE(logger::parseJsonLine(spaced));
    std::string none(lines[3]);
    // The 17 characters include the comma, so what is left is valid JSON and lacks just this
    // member. It is taken from the jq line, where the number is a bare 61.
    none.replace(none.find("\"response_ms\":61,"), 17, "");
    const auto without = logger::parseJsonLine(none);
    ASSERT_TRUE(without) << none;
    EXPECT_FALSE(without->responseTime);
}

TEST(StatusName, EveryStatus) {
    // These names are stored in rows and lines, and the parser refuses a name it does not know.
    // Renaming one would make lines already on disk unreadable.
    const std::pair<acquisition::Status, const char*> cases[] = {
        {acquisition::Status::Ok, "ok"},       {acquisition::Status::Timeout, "timeout"},
        {acquisition::Status::Crc, "crc"},     {acquisition::Status::Exception, "exception"},
        {acquisition::Status::Short, "short"}, {acquisition::Status::Invalid, "invalid"},
    };
    for (const auto& [status, name] : cases) {
        EXPECT_EQ(acquisition::statusName(status), name);
    }
}

TEST(RecordMessages, StateAndRetainedReadings) {
    const auto messages = logger::recordMessages("plant/hall", sample());
    // One state message, then twelve channels with two readings each. The checks below index the
    // list, so a wrong size has to end the test here.
    ASSERT_EQ(messages.size(), 25u);
    EXPECT_EQ(messages[0].topic, "plant/hall/5/state");
    EXPECT_FALSE(messages[0].retain);
    // The payload is the JSON line without its line end.
    EXPECT_EQ(messages[0].payload + "\n", logger::jsonLine(sample()));
    EXPECT_EQ(messages[1], (logger::MqttMessage{"plant/hall/5/1/temperature", "0.05", true}));
    EXPECT_EQ(messages[2], (logger::MqttMessage{"plant/hall/5/1/humidity", "-1.00", true}));
    // Reading slot s is message s + 1. A channel without a sensor is still published, as null and
    // retained, so that it replaces an older value the broker may hold.
    EXPECT_EQ(messages[21], (logger::MqttMessage{"plant/hall/5/11/temperature", "null", true}));
    EXPECT_EQ(messages[24], (logger::MqttMessage{"plant/hall/5/12/humidity", "23.05", true}));
    // For Home Assistant nothing but the state's topics, none of them retained.
    const auto unretained = logger::recordMessages("plant/hall", sample(), {}, false);
    ASSERT_EQ(unretained.size(), 25u);
    EXPECT_TRUE(std::none_of(unretained.begin(), unretained.end(),
                             [](const logger::MqttMessage& m) { return m.retain; }));
    EXPECT_EQ(unretained[24], (logger::MqttMessage{"plant/hall/5/12/humidity", "23.05", false}));
}

TEST(RecordMessages, ABadReplyLeavesTheRetainedReadings) {
    acquisition::Record record = sample();
    // The readings of sample() are left in on purpose: the status alone decides that no reading
    // goes out. The broker then keeps the last good values, and the state topic tells that this
    // reply failed.
    record.status = acquisition::Status::Timeout;
    const auto messages = logger::recordMessages("p", record);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].topic, "p/5/state");
}

TEST(RecordMessages, ANamedLinesStationsUnderItsName) {
    // The name becomes a topic level between prefix and station, so prefix "plant" with line
    // "hall" gives the same topics as the bare prefix "plant/hall" above. The payload differs, as
    // it carries the name too.
    const auto messages = logger::recordMessages("plant", sample(), "hall");
    ASSERT_EQ(messages.size(), 25u);
    EXPECT_EQ(messages[0].topic, "plant/hall/5/state");
    EXPECT_EQ(messages[0].payload + "\n", logger::jsonLine(sample(), "hall"));
    EXPECT_EQ(messages[24], (logger::MqttMessage{"plant/hall/5/12/humidity", "23.05", true}));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on one character after the last match began, so matches are counted by where
    // they start.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(DiscoveryMessage, OneDeviceConfigAStation) {
    const logger::Discovery discovery{"ha", "Hall", "1.2.3", "https://example.org/rx",
                                      std::chrono::seconds(10)};
    const logger::MqttMessage config = logger::discoveryMessage("plant/hall", discovery, 2);
    // The id takes the topic prefix with its slash turned into an underscore, since a slash would
    // add a level to the config topic. The topics inside the payload keep the slash.
    EXPECT_EQ(config.topic, "ha/device/rx4480k_plant_hall_2/config");
    EXPECT_TRUE(config.retain);
    const std::string& p = config.payload;
    EXPECT_TRUE(p.starts_with("{\"dev\":{\"ids\":[\"rx4480k_plant_hall_2\"],"
                              "\"name\":\"Hall station 2\",\"mf\":\"VEXO\",\"mdl\":\"RX4480K\","
                              "\"via_device\":\"rx4480k_plant_hall_line\"},"
                              "\"o\":{\"name\":\"rx4480k-log\",\"sw\":\"1.2.3\","
                              "\"url\":\"https://example.org/rx\"},\"cmps\":{"))
        << p;
    EXPECT_EQ(occurrences(p, "\"p\":\"sensor\""), 24u);
    // Five times the ten seconds given above. The count of 24 shows that no sensor is without it,
    // so each one goes stale by itself when its values stop.
    EXPECT_EQ(occurrences(p, "\"expire_after\":50"), 24u);
    EXPECT_NE(p.find("\"rx4480k_plant_hall_2_7_humidity\":{\"p\":\"sensor\","
                     "\"name\":\"Channel 7 humidity\","
                     "\"unique_id\":\"rx4480k_plant_hall_2_7_humidity\","
                     "\"default_entity_id\":\"sensor.rx4480k_plant_hall_2_7_humidity\","
                     "\"state_topic\":\"plant/hall/2/7/humidity\","),
              std::string::npos)
        << p;
    // With mode "all" Home Assistant shows the sensors as available only while both topics say
    // online: the logger itself and this one station.
    EXPECT_TRUE(p.ends_with("\"availability\":[{\"topic\":\"plant/hall/status\"},"
                            "{\"topic\":\"plant/hall/2/availability\"}],"
                            "\"availability_mode\":\"all\",\"payload_available\":\"online\","
                            "\"payload_not_available\":\"offline\",\"qos\":1}"))
        << p;
    EXPECT_EQ(p.find("object_id"), std::string::npos);
}

TEST(DiscoveryMessage, QuotesInThePrefixStayInsideTheirString) {
    // An empty Discovery: the device is then named after the prefix. The quote has to be escaped
    // in each string the prefix goes into, or the payload would not be JSON.
    const auto config = logger::discoveryMessage("a\"b", {}, 1);
    // No home page given: the origin names none.
    EXPECT_NE(config.payload.find("\"o\":{\"name\":\"rx4480k-log\",\"sw\":\"\"}"),
              std::string::npos);
    EXPECT_NE(config.payload.find("\"state_topic\":\"a\\\"b/1/1/temperature\""), std::string::npos);
    EXPECT_NE(config.payload.find("\"name\":\"a\\\"b station 1\""), std::string::npos);
}

// The logger's status stays its own; the device, its sensors and its availability are the
// line's, and come back as this logger's when announced.
TEST(DiscoveryMessage, ANamedLinesStation) {
    const logger::Discovery discovery{"ha", "Plant", "1.2.3", "", std::chrono::seconds(10)};
    const logger::MqttMessage config = logger::discoveryMessage("plant", discovery, 2, "hall-2");
    // The hyphen turns into an underscore here as well, so the id reads hall_2_2, line first and
    // station last. The topics below keep the name as hall-2.
    EXPECT_EQ(config.topic, "ha/device/rx4480k_plant_hall_2_2/config");
    const std::string& p = config.payload;
    EXPECT_NE(p.find("\"name\":\"Plant hall-2 station 2\""), std::string::npos) << p;
    EXPECT_NE(p.find("\"state_topic\":\"plant/hall-2/2/7/humidity\""), std::string::npos) << p;
    EXPECT_NE(p.find("\"availability\":[{\"topic\":\"plant/status\"},"
                     "{\"topic\":\"plant/hall-2/2/availability\"}]"),
              std::string::npos)
        << p;
    EXPECT_EQ(logger::parseAnnounced("plant", config.topic + "\n"),
              std::set<std::string>{config.topic});
    // Line "hall" with station 2 gives an id ending in hall_2, which looks like the name hall-2.
    // The station number after it keeps the two apart.
    EXPECT_NE(config.topic, logger::discoveryMessage("plant", discovery, 2, "hall").topic);
}

// The line's device, which its stations' devices name as the way they come: the logger's
// version, whether it is online, and a topic this logger clears when the line goes.
TEST(DiscoveryMessage, TheLinesOwnDevice) {
    const logger::Discovery discovery{"ha", "Plant", "1.2.3", "", std::chrono::seconds(10)};
    struct Case {
        std::string_view line;
        const char* node;
        const char* name;
    };
    // With and without a name: the id ends in _line either way, where a station's id ends in its
    // number.
    const Case cases[] = {{"", "rx4480k_plant_line", "Plant line"},
                          {"hall-2", "rx4480k_plant_hall_2_line", "Plant line hall-2"}};
    for (const Case& c : cases) {
        const logger::MqttMessage config = logger::lineDiscoveryMessage("plant", discovery, c.line);
        EXPECT_EQ(config.topic, "ha/device/" + std::string(c.node) + "/config");
        EXPECT_TRUE(config.retain);
        const std::string& p = config.payload;
        EXPECT_TRUE(p.starts_with("{\"dev\":{\"ids\":[\"" + std::string(c.node) +
                                  "\"],\"name\":\"" + c.name +
                                  "\",\"mdl\":\"rx4480k-log\",\"sw\":\"1.2.3\"},"))
            << p;
        EXPECT_NE(p.find("\"p\":\"binary_sensor\""), std::string::npos) << p;
        // The sensor listens to the logger's own status topic, which has no line name in it, and
        // uses the same two words as the stations' availability.
        EXPECT_NE(p.find("\"state_topic\":\"plant/status\",\"payload_on\":\"online\","
                         "\"payload_off\":\"offline\",\"device_class\":\"connectivity\""),
                  std::string::npos)
            << p;
        // The station's via_device has to be the line's id to the letter; Home Assistant could not
        // link the two devices otherwise.
        const std::string station = logger::discoveryMessage("plant", discovery, 3, c.line).payload;
        EXPECT_NE(station.find("\"via_device\":\"" + std::string(c.node) + "\""), std::string::npos)
            << station;
        // Announced topics are read back after being written to the broker's list, so the line's
        // form of id has to be recognised as well as a station's.
        EXPECT_EQ(logger::parseAnnounced("plant", config.topic + "\n"),
                  std::set<std::string>{config.topic});
    }
    EXPECT_EQ(logger::haStatusTopic(discovery), "ha/status");
}

TEST(ExpireAfter, FiveSweepsAndAtLeastTenSeconds) {
    using std::chrono::milliseconds;
    // Five sweeps of 100 ms are half a second, so the lower limit of ten applies. 5 * 2001 ms is
    // 10.005 s, which is rounded up to 11 so that a value does not expire before its five sweeps
    // are over.
    EXPECT_EQ(logger::expireAfterSeconds(milliseconds(100)), 10);
    EXPECT_EQ(logger::expireAfterSeconds(milliseconds(10000)), 50);
    EXPECT_EQ(logger::expireAfterSeconds(milliseconds(2001)), 11);
}

TEST(Announced, OnlyOwnDeviceTopicsComeBack) {
    // The discovery prefix may differ from topic to topic, so a list made under another prefix is
    // still understood. Stations, the unnamed line and a named line all have to survive the round
    // trip.
    const std::set<std::string> topics = {
        "ha/device/rx4480k_p_1/config", "homeassistant/device/rx4480k_p_12/config",
        "ha/device/rx4480k_p_line/config", "ha/device/rx4480k_p_hall_line/config"};
    EXPECT_EQ(logger::parseAnnounced("p", logger::announcedPayload(topics)), topics);
    // Near misses, as a topic that comes back is taken for this logger's own: another owner or
    // prefix, no station number, a number too long, a wrong ending, an empty discovery prefix, a
    // sensor in place of a device. In p_1_2 and p_2_line a digit stands where a line's name would
    // begin, and xline lacks the underscore.
    const std::string strangers = "ha/device/other_1/config\n"
                                  "ha/device/rx4480k_p_x/config\n"
                                  "ha/device/rx4480k_p_1_2/config\n"
                                  "ha/device/rx4480k_p_1/state\n"
                                  "/device/rx4480k_p_1/config\n"
                                  "ha/sensor/rx4480k_p_1_1_temperature/config\n"
                                  "ha/device/rx4480k_q_1/config\n"
                                  "ha/device/rx4480k_p_1234/config\n"
                                  "ha/device/rx4480k_p_2_line/config\n"
                                  "ha/device/rx4480k_p_xline/config\n";
    EXPECT_TRUE(logger::parseAnnounced("p", strangers).empty());
}

TEST(LegacyTopics, TheOldPerSensorConfigs) {
    // The homeassistant prefix is fixed here, as no Discovery is passed. The order is by channel,
    // temperature before humidity, so index 23 is channel 12's humidity.
    const auto topics = logger::legacyDiscoveryTopics("plant/hall", 3);
    ASSERT_EQ(topics.size(), 24u);
    EXPECT_EQ(topics[0], "homeassistant/sensor/rx4480k_plant_hall_3_1_temperature/config");
    EXPECT_EQ(topics[23], "homeassistant/sensor/rx4480k_plant_hall_3_12_humidity/config");
}

} // namespace
