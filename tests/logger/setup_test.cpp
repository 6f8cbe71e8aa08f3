#include "logger/logoptions.h"
#include "logger/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// A value each output takes: a new output needs one here.
const std::map<std::string_view, std::string_view> kValues = {
    {"csv", "log.csv"},           {"jsonl", "-"},
    {"mqtt", "mqtt://localhost"}, {"influx", "http://localhost/db"},
    {"http", "127.0.0.1:9480"},
};

class OpenOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rx4480k-setup-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::vector<logger::Line> lines_{1};
};

} // namespace

// Each output's option, given alone, asks for that output and for no other.
TEST(OutputTable, EachRowIsTurnedOnByItsOptionAlone) {
    EXPECT_FALSE(logger::anyOutput(logger::Options{}));
    for (const logger::OutputKind& kind : logger::outputKinds()) {
        const std::string option = "--" + std::string(kind.option);
        ASSERT_TRUE(kValues.contains(kind.option)) << option;
        const std::string_view value = kValues.at(kind.option);
        const std::vector<std::string_view> args{option, value};
        const logger::ParsedOptions parsed = logger::parseOptions(args);
        ASSERT_TRUE(parsed.options) << option << ": " << parsed.error;
        EXPECT_TRUE(logger::anyOutput(*parsed.options)) << option;
        for (const logger::OutputKind& other : logger::outputKinds()) {
            EXPECT_EQ(*parsed.options.*other.value, &other == &kind ? value : "")
                << option << " sets --" << other.option;
        }
    }
}

// The help lists the outputs under their heading in the table's order, and the scan's warning
// names each of them.
TEST(OutputTable, TheHelpAndTheWarningNameEveryOutput) {
    const std::string help = logger::usage("/settings");
    std::size_t at = help.find("\nOutputs (");
    const std::size_t end = help.find("\nOther jobs:");
    ASSERT_NE(at, std::string::npos);
    for (const logger::OutputKind& kind : logger::outputKinds()) {
        at = help.find("\n  --" + std::string(kind.option) + " ", at);
        EXPECT_LT(at, end) << kind.option;
    }
    EXPECT_EQ(logger::outputOptions(), "--csv, --jsonl, --mqtt, --influx and --http");
}

// In the table's order, each named as the statistics and messages name it.
TEST_F(OpenOutputs, OpenInTheTablesOrder) {
    logger::Options options;
    options.jsonl = (dir_ / "log.jsonl").string();
    options.csv = (dir_ / "log.csv").string();
    std::string error;
    int code = 0;
    const auto outputs = logger::openOutputs(options, lines_, error, code);
    ASSERT_TRUE(outputs) << error;
    ASSERT_EQ(outputs->sinks.size(), 2u);
    EXPECT_EQ(outputs->sinks[0]->name(), options.csv);
    EXPECT_EQ(outputs->sinks[1]->name(), options.jsonl);
    EXPECT_FALSE(outputs->sinks[0]->counters());
}

// None asked for: JSON Lines on standard output.
TEST_F(OpenOutputs, NoneGivenIsJsonLinesOnStandardOutput) {
    logger::Options options;
    std::string error;
    int code = 0;
    const auto outputs = logger::openOutputs(options, lines_, error, code);
    ASSERT_TRUE(outputs) << error;
    EXPECT_EQ(options.jsonl, "-");
    ASSERT_EQ(outputs->sinks.size(), 1u);
    EXPECT_EQ(outputs->sinks[0]->name(), "standard output");
}

// An output that cannot open stops the rest, with its reason and the exit status.
TEST_F(OpenOutputs, OneThatCannotOpenIsTheEnd) {
    logger::Options options;
    options.csv = (dir_ / "missing" / "log.csv").string();
    options.jsonl = (dir_ / "log.jsonl").string();
    std::string error;
    int code = 0;
    EXPECT_FALSE(logger::openOutputs(options, lines_, error, code));
    EXPECT_EQ(code, logger::kFailed);
    EXPECT_TRUE(error.starts_with("cannot write " + options.csv)) << error;
    EXPECT_FALSE(fs::exists(options.jsonl));
}
