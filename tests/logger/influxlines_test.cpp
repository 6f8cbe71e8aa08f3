#include "logger/influxlines.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono;
using logger::InfluxUrl;
using logger::InfluxVerdict;

TEST(InfluxUrl, Parts) {
    struct Case {
        const char* text;
        InfluxUrl want;
    };
    const Case cases[] = {
        {"http://db.local/rx", {"db.local", 8086, "", "", "rx", false}},
        {"https://ops@10.0.0.5:8443/tsdb/rx_1", {"10.0.0.5", 8443, "ops", "/tsdb", "rx_1", true}},
        {"http://[::1]:8428/vm", {"::1", 8428, "", "", "vm", false}},
    };
    for (const auto& [text, want] : cases) {
        const auto parsed = logger::parseInfluxUrl(text);
        ASSERT_TRUE(parsed.url) << text << ": " << parsed.error;
        EXPECT_EQ(*parsed.url, want) << text;
    }
    EXPECT_EQ(logger::influxWriteUrl(cases[2].want), "http://[::1]:8428/write?db=vm&precision=ms");
    EXPECT_EQ(logger::influxWriteUrl(cases[1].want),
              "https://10.0.0.5:8443/tsdb/write?db=rx_1&precision=ms");
    EXPECT_EQ(logger::influxShown(cases[1].want), "https://ops@10.0.0.5:8443/tsdb/rx_1");
}

TEST(InfluxUrl, Refused) {
    const std::pair<const char*, const char*> cases[] = {
        {"mqtt://host/db", "http:// or https://"},
        {"http://host", "/DATABASE"},
        {"http://host/", "/DATABASE"},
        {"http://host/db?x=1", "/DATABASE"},
        {"http://host/a b", "/DATABASE"},
        {"http://host:0/db", "1..65535"},
        {"http://host:/db", "1..65535"},
        {"http://host:8086x/db", "1..65535"},
        {"http://[::1/db", "closing ]"},
        {"http://:8086/db", "host"},
        {"http://u:pw@host/db", "password"},
        {"http://a b@host/db", "user"},
        {"http://host/x%2F/db", "path"},
        {"http://host//db", "path"},
    };
    for (const auto& [text, why] : cases) {
        const auto parsed = logger::parseInfluxUrl(text);
        EXPECT_FALSE(parsed.url) << text;
        EXPECT_NE(parsed.error.find(why), std::string::npos) << text << ": " << parsed.error;
        EXPECT_EQ(parsed.error.find("pw"), std::string::npos) << parsed.error;
    }
}

acquisition::Record sample() {
    acquisition::Record record;
    record.time = system_clock::time_point(milliseconds(1798701694123LL));
    record.station = 5;
    record.status = acquisition::Status::Ok;
    record.responseTime = microseconds(61234);
    record.readings[0] = 2345; // t1
    record.readings[1] = -100; // h1, as the module may hold it
    record.readings[3] = 0;    // h2 without t2
    record.readings[4] = 0;    // t3 without h3: 0 is a reading, not a null
    return record;
}

TEST(InfluxLines, ReadingsAndNullsLeftOut) {
    std::string out;
    logger::appendInfluxLines(out, sample());
    EXPECT_EQ(out, "rx4480k_exchange,station=5 status=\"ok\",response_ms=61.2 1798701694123\n"
                   "rx4480k_reading,station=5,channel=1 temperature=23.45,humidity=-1.00 "
                   "1798701694123\n"
                   "rx4480k_reading,station=5,channel=2 humidity=0.00 1798701694123\n"
                   "rx4480k_reading,station=5,channel=3 temperature=0.00 1798701694123\n");
}

TEST(InfluxLines, FailedExchangeWithLineName) {
    acquisition::Record record;
    record.time = system_clock::time_point(milliseconds(5));
    record.station = 247;
    record.status = acquisition::Status::GatewayTimeout;
    record.exceptionCode = 11;
    std::string out;
    logger::appendInfluxLines(out, record, "hall-2");
    EXPECT_EQ(out, "rx4480k_exchange,line=hall-2,station=247 status=\"gateway-timeout\","
                   "exception=11i 5\n");
}

TEST(InfluxVerdict, ByStatus) {
    const std::pair<int, InfluxVerdict> cases[] = {
        {204, InfluxVerdict::Done},  {200, InfluxVerdict::Done},  {0, InfluxVerdict::Retry},
        {500, InfluxVerdict::Retry}, {503, InfluxVerdict::Retry}, {429, InfluxVerdict::Retry},
        {408, InfluxVerdict::Retry}, {413, InfluxVerdict::Split}, {400, InfluxVerdict::Stop},
        {401, InfluxVerdict::Stop},  {403, InfluxVerdict::Stop},  {404, InfluxVerdict::Stop},
        {301, InfluxVerdict::Stop},
    };
    for (const auto& [status, want] : cases) {
        EXPECT_EQ(logger::influxVerdict(status), want) << status;
    }
}

TEST(InfluxRefusal, SaysWhatToDo) {
    const InfluxUrl user{"h", 8086, "ops", "", "rx", false};
    const InfluxUrl anonymous{"h", 8086, "", "", "rx", false};
    const struct {
        int status;
        const char* body;
        const InfluxUrl& url;
        const char* want;
    } cases[] = {
        {401, "{\"error\":\"authorization failed\"}", user,
         "InfluxDB at http://ops@h:8086/rx: the user ops is refused: check the user and its "
         "password file (authorization failed)"},
        {401, "", anonymous,
         "InfluxDB at http://h:8086/rx: writes without a user are refused: give one in the URL"},
        {404, "{\"error\":\"database not found: \\\"rx\\\"\"}\n", anonymous,
         "InfluxDB at http://h:8086/rx: no database rx (CREATE DATABASE it, or fix the URL) "
         "(database not found: \\)"},
        {503, "busy\nsecond line", anonymous, "InfluxDB at http://h:8086/rx: HTTP 503 (busy)"},
        {400, "bad\x1b[2J", anonymous,
         "InfluxDB at http://h:8086/rx: the records are refused as written (bad\\x1b[2J)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logger::influxRefusal(c.status, c.body, c.url), c.want) << c.status;
    }
}

TEST(Gzipped, InflatesBack) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "rx4480k_reading,station=1,channel=" + std::to_string(i % 12) + " t=1\n";
    }
    const std::string packed = logger::gzipped(text);
    ASSERT_FALSE(packed.empty());
    EXPECT_LT(packed.size(), text.size() / 10);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f); // gzip's magic, not zlib's
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string back(text.size() + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(back.data());
    stream.avail_out = static_cast<uInt>(back.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    back.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(back, text);
    EXPECT_FALSE(logger::gzipped("").empty());
}

} // namespace
