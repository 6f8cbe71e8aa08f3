#include "acquisition/linetiming.h"
#include "logger/logoptions.h"
#include "logger/mqtturl.h"
#include "logger/portspec.h"
#include "text/optiontable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using logger::Options;
using logger::ParsedOptions;

ParsedOptions parse(std::vector<std::string_view> args, std::string_view ini = {}) {
    return logger::parseOptions(args, ini, "test.conf");
}

TEST(ParseDuration, Table) {
    struct Case {
        const char* text;
        std::optional<std::chrono::milliseconds> want;
    };
    const Case cases[] = {
        {"1s", 1000ms},
        {"500ms", 500ms},
        {"1.5s", 1500ms},
        {"2min", 120000ms},
        {"1h", 3600000ms},
        {"0s", 0ms},
        {" 3ms ", 3ms},
        {"0.0004s", 0ms},
        {"10", std::nullopt},
        {"s", std::nullopt},
        {"-1s", std::nullopt},
        {"1 s", std::nullopt},
        {"1m", std::nullopt},
        {"1e3ms", std::nullopt},
        {"", std::nullopt},
        {"1.2.3s", std::nullopt},
        // What a timer can hold, 2^31 - 1 ms, and no more.
        {"596h", 2145600000ms},
        {"2147483647ms", 2147483647ms},
        {"2147483648ms", std::nullopt},
        {"597h", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::parseDuration(c.text), c.want) << c.text;
    }
}

TEST(ParseOptions, Defaults) {
    const ParsedOptions parsed = parse({});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const Options& o = *parsed.options;
    EXPECT_EQ(o.stations, std::vector{1});
    EXPECT_EQ(o.function, 3);
    EXPECT_EQ(o.start, 0);
    EXPECT_EQ(o.count, 24);
    EXPECT_EQ(o.interval, 1000ms);
    EXPECT_FALSE(o.timeout);
    EXPECT_FALSE(o.gap);
    EXPECT_FALSE(o.baud);
    EXPECT_EQ(o.mqttQueue, 10000u);
}

TEST(ParseOptions, EveryOption) {
    const ParsedOptions parsed = parse({"--port",
                                        "COM4",
                                        "--baud=38400",
                                        "--parity",
                                        "even",
                                        "--stations",
                                        "1,2,5-6",
                                        "--start",
                                        "1",
                                        "--count",
                                        "4",
                                        "--function",
                                        "4",
                                        "--interval",
                                        "2s",
                                        "--timeout",
                                        "250ms",
                                        "--retries",
                                        "3",
                                        "--gap",
                                        "5ms",
                                        "--csv",
                                        "a.csv",
                                        "--jsonl",
                                        "-",
                                        "--mqtt",
                                        "mqtt://u@h/p",
                                        "--mqtt-ha",
                                        "--mqtt-queue",
                                        "7",
                                        "--stats-every",
                                        "1h",
                                        "--sweeps",
                                        "9",
                                        "--dir",
                                        "/tmp/x",
                                        "--mqtt-password-file",
                                        "pw"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const Options& o = *parsed.options;
    EXPECT_EQ(o.port, "COM4");
    EXPECT_EQ(o.baud, 38400);
    EXPECT_EQ(o.parity, transport::Parity::Even);
    EXPECT_EQ(o.stations, (std::vector{1, 2, 5, 6}));
    EXPECT_EQ(o.start, 1);
    EXPECT_EQ(o.count, 4);
    EXPECT_EQ(o.function, 4);
    EXPECT_EQ(o.interval, 2000ms);
    EXPECT_EQ(o.timeout, 250ms);
    EXPECT_EQ(o.retries, 3);
    EXPECT_EQ(o.gap, 5ms);
    EXPECT_EQ(o.csv, "a.csv");
    EXPECT_EQ(o.jsonl, "-");
    EXPECT_EQ(o.mqtt, "mqtt://u@h/p");
    EXPECT_TRUE(o.mqttHa);
    EXPECT_EQ(o.mqttQueue, 7u);
    EXPECT_EQ(o.statsEvery, 3600000ms);
    EXPECT_EQ(o.sweeps, 9);
    EXPECT_EQ(o.dir, "/tmp/x");
    EXPECT_EQ(o.mqttPasswordFile, "pw");
}

// Each queue's bound, 1..10000000, lands in its own output's field and no other.
TEST(ParseOptions, QueueBounds) {
    struct Case {
        const char* option;
        std::size_t Options::*field;
        const char* what;
    };
    const Case cases[] = {
        {"--mqtt-queue", &Options::mqttQueue, "records"},
        {"--influx-queue", &Options::influxQueue, "records"},
        {"--output-queue", &Options::outputQueue, "rows"},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parse({c.option, "10000000"});
        ASSERT_TRUE(parsed.options) << c.option << ": " << parsed.error;
        for (const Case& other : cases) {
            EXPECT_EQ(*parsed.options.*other.field, &other == &c ? 10000000u : 10000u)
                << c.option << " sets " << other.option;
        }
        for (const char* bad : {"0", "10000001", "-1", "lots"}) {
            EXPECT_EQ(parse({c.option, bad}).error, std::string(c.option) + " " + bad +
                                                        ": must be a number of " + c.what +
                                                        " 1..10000000")
                << c.option << " " << bad;
        }
    }
}

TEST(ParseOptions, Refused) {
    const std::vector<std::vector<std::string_view>> cases = {
        {"--bogus"},
        {"--stations", "0"},
        {"--function", "6"},
        {"--count", "126"},
        {"--count", "0"},
        {"--interval", "0s"},
        {"--interval", "5"},
        {"--baud", "fast"},
        {"--parity", "x"},
        {"--retries", "-1"},
        {"--csv"},
        {"stray"},
        {"--mqtt", "http://x"},
        {"--start", "65535", "--count", "2"},
        {"--mqtt-ha=maybe"},
        {"--timeout", "0ms"},
        {"--csv", "-"},
        {"--interval", "597h"},
        {"--stats-every", "30d"},
        {"--csv", "out.csv", "--jsonl", "./out.csv"},
        {"--scan", "1-3", "--query-address"},
        // Taken for device names, these would be waited for in vain.
        {"--port", "http://gw"},
        {"--port", "COM0"},
        {"--port", "com257"},
        {"--port", "0"},
    };
    for (const auto& args : cases) {
        const ParsedOptions parsed = parse(args);
        EXPECT_FALSE(parsed.options) << args[0];
        EXPECT_FALSE(parsed.error.empty()) << args[0];
    }
}

TEST(ParseOptions, PortsAsTheToolNamesThem) {
    for (const std::string_view port :
         {"COM4", "com256", "Com1", "4", "/dev/ttyUSB0", "hall", "COMx", "tcp://gw"}) {
        const ParsedOptions parsed = parse({"--port", port});
        ASSERT_TRUE(parsed.options) << port << ": " << parsed.error;
        EXPECT_EQ(parsed.options->port, port);
    }
}

TEST(ParseOptions, TlsAndHomeAssistant) {
    const ParsedOptions parsed =
        parse({"--mqtt", "mqtts://h", "--mqtt-ca-file", "ca.pem", "--mqtt-cert", "c.pem",
               "--mqtt-key", "k.pem", "--ha-prefix", "ha/x", "--name", "Hall 1"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->mqttCaFile, "ca.pem");
    EXPECT_EQ(parsed.options->mqttCert, "c.pem");
    EXPECT_EQ(parsed.options->mqttKey, "k.pem");
    EXPECT_EQ(parsed.options->haPrefix, "ha/x");
    EXPECT_EQ(parsed.options->name, "Hall 1");
    EXPECT_EQ(parse({}).options->haPrefix, "homeassistant");
    struct Case {
        std::vector<std::string_view> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--mqtt", "mqtt://h", "--mqtt-ca-file", "ca"},
         "--mqtt-ca-file, --mqtt-cert and --mqtt-key need an mqtts:// URL"},
        {{"--mqtt", "mqtts://h", "--mqtt-cert", "c"}, "--mqtt-cert and --mqtt-key go together"},
        {{"--mqtt", "mqtt://h", "--mqtt-password-file", "p"},
         "--mqtt-password-file needs a user in the URL: mqtt://user@host"},
        {{"--ha-prefix", "a/+"}, "--ha-prefix a/+: the discovery prefix may not hold + or #"},
        {{"--ha-prefix", ""}, "--ha-prefix : the discovery prefix is empty"},
        {{"--name", ""}, "--name : must be a name of 1..64 characters, no control characters"},
        {{"--name", "a\nb"},
         "--name a\\nb: must be a name of 1..64 characters, no control characters"},
        {{"--name", "hall \xff"},
         "--name hall \\xff: must be a name of 1..64 characters, no control characters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.args).error, c.error) << c.args[1];
    }
}

TEST(ParseOptions, OneFileForTwoOutputsIsRefusedThroughAnySpelling) {
    const auto dir = std::filesystem::temp_directory_path() / "rx4480k-options-test";
    std::filesystem::create_directories(dir / "sub");
    const std::string a = (dir / "a.log").string();
    const std::string viaSub = (dir / "sub" / ".." / "a.log").string();
    const ParsedOptions same = parse({"--csv", a, "--jsonl", viaSub});
    EXPECT_FALSE(same.options);
    EXPECT_NE(same.error.find("same file"), std::string::npos) << same.error;
    const ParsedOptions fromIni = parse({"--jsonl", a}, "csv = " + a + "\n");
    EXPECT_FALSE(fromIni.options);
    EXPECT_TRUE(parse({"--csv", a, "--jsonl", (dir / "b.log").string()}).options);
    // Links to a file not written yet: one relative, one through another link.
    std::filesystem::create_symlink("a.log", dir / "link.log");
    std::filesystem::create_symlink(dir / "link.log", dir / "sub" / "link2.log");
    for (const auto& link : {dir / "link.log", dir / "sub" / "link2.log"}) {
        const ParsedOptions linked = parse({"--csv", link.string(), "--jsonl", a});
        EXPECT_FALSE(linked.options) << link;
        EXPECT_NE(linked.error.find("same file"), std::string::npos) << linked.error;
    }
    std::filesystem::remove_all(dir);
}

TEST(ParseOptions, ConfigFileAndOptionsOverIt) {
    const char* ini = "# a line\n"
                      "[rx4480k-log]\n"
                      "port = /dev/ttyUSB0\n"
                      "stations = 1-3\r\n"
                      "; another comment\n"
                      "mqtt-ha = yes\n"
                      "interval=5s\n";
    const ParsedOptions parsed = parse({"--interval", "2s", "--config", "x.conf"}, ini);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->port, "/dev/ttyUSB0");
    EXPECT_EQ(parsed.options->stations, (std::vector{1, 2, 3}));
    EXPECT_TRUE(parsed.options->mqttHa);
    EXPECT_EQ(parsed.options->interval, 2000ms);
    EXPECT_EQ(parsed.options->config, "x.conf");
}

// The kernel's RS-485 mode, from the command line or the config file; off unless asked.
TEST(ParseOptions, Rs485) {
    EXPECT_FALSE(parse({}).options->rs485.enabled);
    const ParsedOptions line = parse({"--rs485", "low,1ms,2ms"});
    ASSERT_TRUE(line.options) << line.error;
    EXPECT_EQ(line.options->rs485, (serial::Rs485{true, false, 1ms, 2ms}));
    const ParsedOptions file = parse({"--config", "x.conf"}, "rs485 = high\n");
    ASSERT_TRUE(file.options) << file.error;
    EXPECT_EQ(file.options->rs485, (serial::Rs485{true, true, 0ms, 0ms}));
    EXPECT_FALSE(parse({"--rs485", "high", "--rs485", "off"}).options->rs485.enabled);
    const ParsedOptions bad = parse({"--rs485", "rts"});
    EXPECT_FALSE(bad.options);
    EXPECT_NE(bad.error.find("--rs485 rts: expected off, or high or low"), std::string::npos)
        << bad.error;
}

// As editors and habits write INI files: a byte-order mark, values in quotes.
TEST(ParseOptions, ConfigFileWithMarkAndQuotes) {
    const char* ini = "\xEF\xBB\xBFport = \"tcp://127.0.0.1:5020\"\n"
                      "csv = 'hall one.csv'\n"
                      "name = \"a\n"
                      "stations = \"1,2\"\n";
    const ParsedOptions parsed = parse({}, ini);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->port, "tcp://127.0.0.1:5020");
    EXPECT_EQ(parsed.options->csv, "hall one.csv");
    EXPECT_EQ(parsed.options->name, "\"a"); // one quote alone is the value's own
    EXPECT_EQ(parsed.options->stations, (std::vector{1, 2}));
}

TEST(ParseOptions, ConfigErrorsNameFileAndLine) {
    struct Case {
        const char* ini;
        const char* error;
    };
    const Case cases[] = {
        {"port = COM1\nbogus = 1\n", "test.conf:2: unknown key bogus"},
        {"stations\n", "test.conf:1: expected key = value"},
        {"\ncount = 500\n", "test.conf:2: count 500: must be a number 1..125"},
        {"config = other\n", "test.conf:1: unknown key config"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse({}, c.ini).error, c.error) << c.ini;
    }
}

// Shared keys first; each [line] starts from them, whichever order the file gives, and the
// command line's shared options reach every line.
TEST(ParseOptions, ConfigLines) {
    const char* ini = "[logger]\n"
                      "interval = 10s\n"
                      "csv = all.csv\n"
                      "[line hall]\n"
                      "port = tcp://10.0.0.5\n"
                      "stations = 1-3\n"
                      "[line cellar-2]\r\n"
                      "port = /dev/ttyUSB0\n"
                      "interval = 2s\n"
                      "retries = 0\n"
                      "[outputs]\n"
                      "retries = 3\n";
    const ParsedOptions parsed = parse({"--sweeps", "5", "--config", "x.conf"}, ini);
    ASSERT_TRUE(parsed.options) << parsed.error;
    ASSERT_EQ(parsed.lines.size(), 2u);
    EXPECT_EQ(parsed.lines[0].name, "hall");
    EXPECT_EQ(parsed.lines[0].options.port, "tcp://10.0.0.5");
    EXPECT_EQ(parsed.lines[0].options.stations, (std::vector{1, 2, 3}));
    EXPECT_EQ(parsed.lines[0].options.interval, 10000ms);
    EXPECT_EQ(parsed.lines[0].options.retries, 3) << "a shared key after the lines";
    EXPECT_EQ(parsed.lines[0].options.sweeps, 5);
    EXPECT_EQ(parsed.lines[1].name, "cellar-2");
    EXPECT_EQ(parsed.lines[1].options.port, "/dev/ttyUSB0");
    EXPECT_EQ(parsed.lines[1].options.stations, (std::vector{1}));
    EXPECT_EQ(parsed.lines[1].options.interval, 2000ms);
    EXPECT_EQ(parsed.lines[1].options.retries, 0);
    EXPECT_EQ(parsed.lines[1].options.sweeps, 5);
    EXPECT_EQ(parsed.options->csv, "all.csv");
    EXPECT_TRUE(parse({}, "port = COM1\n[rx4480k-log]\n").lines.empty());
}

TEST(ParseOptions, ConfigLinesRefused) {
    struct Case {
        std::vector<std::string_view> args;
        const char* ini;
        const char* error; // its beginning
    };
    const Case cases[] = {
        {{},
         "[line hall]\nport = COM1\n[line hall]\nport = COM2\n",
         "test.conf:3: line hall is named at test.conf:1 already"},
        {{}, "[line a-b]\nport = COM1\n[line a_b]\nport = COM2\n", "test.conf:3: line a_b is"},
        {{}, "[line]\nport = COM1\n", "test.conf:1: a line's name must be"},
        {{}, "[line 2nd]\nport = COM1\n", "test.conf:1: a line's name must be"},
        {{}, "[line a/b]\nport = COM1\n", "test.conf:1: a line's name must be"},
        {{}, "[line hall\nport = COM1\n", "test.conf:1: expected [line NAME]"},
        {{}, "[Line hall]\nport = COM1\n", "test.conf:1: expected [line NAME]"},
        {{}, "[lines]\nport = COM1\n", "test.conf:1: expected [line NAME]"},
        {{}, "[line:hall]\nport = COM1\n", "test.conf:1: expected [line NAME]"},
        {{}, "[line hall]\nstations = 1\n", "test.conf:1: line hall needs a port"},
        {{},
         "[line hall]\nport = COM1\ncsv = x.csv\n",
         "test.conf:3: csv serves every line: give it outside the [line] sections"},
        {{}, "[line hall]\nport = COM1\nbogus = 1\n", "test.conf:3: unknown key bogus"},
        {{}, "[line hall]\nport = COM1\ncount = 500\n", "test.conf:3: count 500: must be"},
        {{},
         "[line hall]\nport = COM1\nstart = 65535\ncount = 2\n",
         "test.conf:1: line hall: start and count reach past register 65535"},
        {{}, "port = COM3\n[line hall]\nport = COM1\n", "test.conf:2: port names a single line"},
        {{"--port", "COM2"}, "[line hall]\nport = COM1\n", "--port belongs to one line"},
        {{"--interval=1s"}, "[line hall]\nport = COM1\n", "--interval belongs to one line"},
        {{"--scan", "1-3"}, "[line hall]\nport = COM1\n", "--scan reads one line"},
        {{"--port", "COM1", "--port", "COM2"}, "", "--port is given more than once"},
        {{"--port=COM1", "--stations", "1", "--port", "COM2"},
         "",
         "--port is given more than once"},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parse(c.args, c.ini);
        EXPECT_FALSE(parsed.options) << c.ini;
        EXPECT_TRUE(parsed.error.starts_with(c.error)) << c.ini << "\n" << parsed.error;
    }
    // A value that looks like the option is no second --port; a config's port and one on the
    // command line over it are one each.
    EXPECT_TRUE(parse({"--port", "COM1", "--name", "--port"}).options);
    EXPECT_TRUE(parse({"--port", "COM1"}, "port = COM2\n").options);
    EXPECT_NE(parse({"--port", "COM1", "--port", "COM2"}).error.find("[line NAME]"),
              std::string::npos);
}

// A value echoed in an error is cut short and its control characters escaped, wherever it
// came from: no megabyte of stderr, no escape sequence reaching the terminal or the journal.
TEST(ParseOptions, AnErrorEchoesAValueTamed) {
    const std::string huge(900000, 'n');
    const std::string bell = "\x1b]0;owned\x07\x1b[2J";
    const std::string key = "na\x1b[31mme";
    const std::string option = "--" + key, gateway = "tcp://" + bell, url = "mqtt://h:" + huge;
    const std::string csv = "a" + bell, jsonl = "./a" + bell;
    struct Case {
        std::vector<std::string_view> args;
        std::string ini;
    };
    const Case cases[] = {
        {{"--name", huge}, {}}, {{}, "name = " + huge + "\n"},
        {{"--name", bell}, {}}, {{}, "name = " + bell + "\n"},
        {{}, key + " = 1\n"},   {{option}, {}},
        {{bell}, {}},           {{"--port", gateway}, {}},
        {{"--mqtt", url}, {}},  {{"--csv", csv, "--jsonl", jsonl}, {}},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parse(c.args, c.ini);
        EXPECT_FALSE(parsed.options) << c.ini.substr(0, 40);
        EXPECT_LT(parsed.error.size(), 600U) << parsed.error.substr(0, 200);
        EXPECT_EQ(parsed.error.find_first_of("\x1b\x07\n"), std::string::npos) << parsed.error;
    }
    EXPECT_EQ(parse({"--name", huge}).error,
              "--name " + std::string(cli::kEchoed, 'n') +
                  "… (900000 bytes): must be a name of 1..64 characters, no control characters");
    EXPECT_EQ(parse({}, key + " = 1\n").error, "test.conf:1: unknown key na\\x1b[31mme");
}

TEST(ParseOptions, APasswordNeverShowsInAnError) {
    // Where the URL goes, or where it lands by a slip: given to another option, or one word too
    // far (after a flag, which takes none).
    const std::vector<std::vector<std::string_view>> slips = {
        {"--mqtt", "mqtt://u:secret@host:99999/p"},
        {"--mqtt-ha", "mqtt://u:secret@h"},
        {"--http", "mqtt://u:secret@h"},
        {"--stations=mqtt://u:secret@h"},
        {"--port", "tcp://u:secret@h:1"},
        {"--mqtt-ha=mqtt://u:secret@h"},
    };
    for (const auto& args : slips) {
        const ParsedOptions parsed = parse(args);
        EXPECT_FALSE(parsed.options) << args.back();
        EXPECT_EQ(parsed.error.find("secret"), std::string::npos) << parsed.error;
        EXPECT_NE(parsed.error.find("u:***@"), std::string::npos) << parsed.error;
    }
    const ParsedOptions fromIni = parse({}, "mqtt = mqtt://u:secret@/p\n");
    EXPECT_FALSE(fromIni.options);
    EXPECT_EQ(fromIni.error.find("secret"), std::string::npos) << fromIni.error;
    EXPECT_NE(fromIni.error.find("u:***@"), std::string::npos) << fromIni.error;
}

TEST(ConfigPath, BothSpellings) {
    const std::vector<std::string_view> spaced = {"--baud", "1", "--config", "a.conf"};
    EXPECT_EQ(logger::configPath(spaced), "a.conf");
    const std::vector<std::string_view> joined = {"--config=b.conf"};
    EXPECT_EQ(logger::configPath(joined), "b.conf");
    EXPECT_EQ(logger::configPath({}), std::nullopt);
}

TEST(ParseMqttUrl, Table) {
    using logger::MqttUrl;
    struct Case {
        std::string text;
        std::optional<MqttUrl> want;
    };
    const Case cases[] = {
        {"mqtt://broker", MqttUrl{"broker", 1883, "", std::nullopt, "rx4480k"}},
        {"mqtt://broker:1884/plant/hall/", MqttUrl{"broker", 1884, "", std::nullopt, "plant/hall"}},
        {"mqtt://u@h/p", MqttUrl{"h", 1883, "u", std::nullopt, "p"}},
        {"mqtt://u:p@ss@h:1/x", MqttUrl{"h", 1, "u", "p@ss", "x"}},
        {"mqtt://[::1]:1885/x", MqttUrl{"::1", 1885, "", std::nullopt, "x"}},
        {"mqtt://h:0", std::nullopt},
        {"mqtt://h:", std::nullopt},
        {"mqtt://h:65536", std::nullopt},
        {"mqtt://", std::nullopt},
        {"mqtt://:1883", std::nullopt},
        {"mqtt://h/a/#", std::nullopt},
        {"mqtt://h/a//b", std::nullopt},
        {"mqtts://h", MqttUrl{"h", 8883, "", std::nullopt, "rx4480k", true}},
        {"mqtts://u:pw@h:1/x", MqttUrl{"h", 1, "u", "pw", "x", true}},
        {"mqtt://h/" + std::string(200, 'p'),
         MqttUrl{"h", 1883, "", std::nullopt, std::string(200, 'p')}},
        {"mqtt://h/" + std::string(201, 'p'), std::nullopt},
        {"mqtt://h/a\tb", std::nullopt},
        {"mqtt://h/a\xff"
         "b",
         std::nullopt},
        {"mqtt://h/caf\xc3\xa9", MqttUrl{"h", 1883, "", std::nullopt, "caf\xc3\xa9"}},
        {"mqtt://h/\xc0\xaf", std::nullopt},
        {"http://h", std::nullopt},
        {"mqtt://:pw@h", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logger::parseMqttUrl(c.text).url, c.want) << c.text;
    }
}

TEST(MaskedUrl, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"mqtt://u:secret@h/p", "mqtt://u:***@h/p"},
        {"mqtt://u:se@cret@h", "mqtt://u:***@h"},
        {"mqtt://u@h", "mqtt://u@h"},
        {"mqtt://h:1883/p", "mqtt://h:1883/p"},
        // A '/' in the password ends the authority for the parser, not for the mask.
        {"mqtt://bob:pa/ss@h", "mqtt://bob:***@h"},
        {"mqtts://bob:pa/ss@h/x", "mqtts://bob:***@h/x"},
        {"http://bob:secret@h", "http://bob:***@h"},
        {"bob:secret@h", "bob:***@h"},
        {"mqtt://u:a@b@c/p@q", "mqtt://u:***@q"},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(logger::maskedUrl(text), want);
    }
}

TEST(LineTiming, Table) {
    using acquisition::interFrameTime;
    struct Case {
        int baud;
        transport::Parity parity;
        long long interFrameUs;
        long long timeoutMs;
    };
    const Case cases[] = {
        // 3.5 × 10 bit / 9600 = 3.646 ms
        {9600, transport::Parity::None, 3646, 104},
        // 3.5 × 11 bit / 9600 = 4.011 ms
        {9600, transport::Parity::Even, 4011, 105},
        {19200, transport::Parity::None, 1823, 102},
        {38400, transport::Parity::None, 1750, 102},
        {115200, transport::Parity::None, 1750, 102},
        {1200, transport::Parity::None, 29167, 130},
    };
    for (const Case& c : cases) {
        transport::LineSettings line;
        line.baud = c.baud;
        line.parity = c.parity;
        EXPECT_EQ(acquisition::interFrameTime(line).count(), c.interFrameUs) << c.baud;
        EXPECT_EQ(acquisition::defaultTimeout(line).count(), c.timeoutMs) << c.baud;
    }
    transport::LineSettings line;
    // A 53-byte reply at 9600 8N1: 53 × 10 / 9600 s.
    EXPECT_EQ(acquisition::transmitTime(line, 53).count(), 55209);
}

} // namespace

namespace {

TEST(DeviceFor, Table) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/rx4480k-log-ports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "ports");
    fs::create_symlink("/dev/null", dir / "ports" / "com4");
    fs::create_symlink("/dev/zero", dir / "ports" / "hall");
    struct Case {
        std::string port;
        std::string device;
    };
    const Case cases[] = {
        {"COM4", "/dev/null"},
        {"com4", "/dev/null"},
        {"4", "/dev/null"},
        {"COM2", "/dev/ttyS1"},
        {"hall", "/dev/zero"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/ttyUSB7", "/dev/ttyUSB7"},
        {(dir / "ports" / "hall").string(), "/dev/zero"},
        {"COM0", "/dev/COM0"},
        {"COM257", "/dev/COM257"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logger::deviceFor(c.port, dir), c.device) << c.port;
    }
    fs::remove_all(dir);
}

} // namespace
