/*
 * Checks the port and rate settings as text and as the file comm.set in a folder.
 * formatCommSettings writes one strict form, port, comma, rate, CR LF, while parseCommSettings
 * takes looser text and returns nothing when it finds no valid pair. On disk, writeCommSettings
 * goes through the temporary name comm.set.tmp, and readCommSettings falls back to
 * kDefaultCommSettings, with a reason for files it refuses. The file tests look at the folder's
 * entries as well as the bytes, since a leftover temporary file is a failure too.
 */
#include "serial/commset.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace serial {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// The port is 16 bits wide and the rate 32; these ends must parse, and BadCommSet tries the
// numbers one step beyond them.
constexpr std::int16_t kPortMin = std::numeric_limits<std::int16_t>::min();
constexpr std::int16_t kPortMax = std::numeric_limits<std::int16_t>::max();
constexpr std::int32_t kRateMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kRateMax = std::numeric_limits<std::int32_t>::max();

TEST(FormatCommSettings, ExactBytes) {
    const std::string text = formatCommSettings({4, 19200});
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    EXPECT_EQ(bytes,
              (std::vector<unsigned char>{0x34, 0x2C, 0x31, 0x39, 0x32, 0x30, 0x30, 0x0D, 0x0A}));
    struct Case {
        CommSettings settings;
        std::string_view text;
    };
    for (const auto& c :
         {Case{{12, 38400}, "12,38400\r\n"}, Case{{0, 0}, "0,0\r\n"},
          Case{{-1, -9600}, "-1,-9600\r\n"}, Case{{kPortMax, kRateMax}, "32767,2147483647\r\n"},
          Case{{kPortMin, kRateMin}, "-32768,-2147483648\r\n"}}) {
        EXPECT_EQ(formatCommSettings(c.settings), c.text);
    }
}

// A rate of 0 (a missing or damaged file) or below names none, and the line takes the default.
TEST(StoredRate, NoneForZeroOrBelowAndThenTheDefault) {
    struct Case {
        std::int32_t rate;
        std::optional<std::int32_t> named;
        std::int32_t line;
    };
    for (const auto& c :
         {Case{19200, 19200, 19200}, Case{1, 1, 1}, Case{kRateMax, kRateMax, kRateMax},
          Case{0, std::nullopt, transport::kDefaultRate},
          Case{-1, std::nullopt, transport::kDefaultRate},
          Case{kRateMin, std::nullopt, transport::kDefaultRate}}) {
        const CommSettings settings{4, c.rate};
        EXPECT_EQ(namedRate(settings), c.named) << c.rate;
        EXPECT_EQ(storedRate(settings), c.line) << c.rate;
    }
    static_assert(storedRate(kDefaultCommSettings) == transport::kDefaultRate);
}

TEST(ParseCommSettings, ReadsBackWhatIsWritten) {
    std::vector<CommSettings> values{{0, 0},
                                     {4, 19200},
                                     {-1, -1},
                                     {kPortMax, kRateMax},
                                     {kPortMin, kRateMin},
                                     {kPortMin, kRateMax},
                                     {kPortMax, kRateMin}};
    // A fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937 generator(7);
    std::uniform_int_distribution<std::int32_t> port(kPortMin, kPortMax);
    std::uniform_int_distribution<std::int32_t> rate(kRateMin, kRateMax);
    for (int i = 0; i < 2000; ++i) {
        values.push_back({static_cast<std::int16_t>(port(generator)), rate(generator)});
    }
    for (const auto& v : values) {
        EXPECT_EQ(parseCommSettings(formatCommSettings(v)), v) << formatCommSettings(v);
    }
}

struct Good {
    std::string_view text;
    CommSettings settings;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Good's namespace. Without
// it a failing row would be shown as raw bytes.
void PrintTo(const Good& c, std::ostream* os) {
    *os << testing::PrintToString(c.text);
}

class GoodCommSet : public testing::TestWithParam<Good> {};

TEST_P(GoodCommSet, Parses) {
    EXPECT_EQ(parseCommSettings(GetParam().text), GetParam().settings) << GetParam().text;
}

// The sv suffix keeps the NUL that ends one of the rows, where a plain C string would stop short
// of it. A line end can stand in for the comma, as in 4, CR LF, 19200. Reading stops at the first
// character that no longer fits the rate, so 4,1e3 gives port 4 and rate 1.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommSet,
    testing::Values(Good{"4,19200"sv, {4, 19200}}, Good{"4,19200\r\n"sv, {4, 19200}},
                    Good{"4\r\n19200\r\n"sv, {4, 19200}}, Good{"4\n19200"sv, {4, 19200}},
                    Good{"4\r19200"sv, {4, 19200}}, Good{" \t4 \t,\t 19200"sv, {4, 19200}},
                    Good{"4,19200\r\n5,9600\r\n"sv, {4, 19200}}, Good{"4,19200,9600"sv, {4, 19200}},
                    Good{"4,19200 and more"sv, {4, 19200}}, Good{"4,19200\tx"sv, {4, 19200}},
                    Good{"4,19200\nrubbish"sv, {4, 19200}}, Good{"+4,+19200"sv, {4, 19200}},
                    Good{"-3,-1"sv, {-3, -1}}, Good{"004,0019200"sv, {4, 19200}},
                    Good{"-0,+0"sv, {0, 0}}, Good{"32767,2147483647"sv, {kPortMax, kRateMax}},
                    Good{"-32768,-2147483648"sv, {kPortMin, kRateMin}},
                    // whatever follows the rate is ignored, as hand edits and other tools leave it
                    Good{"4,19200;"sv, {4, 19200}}, Good{"4,19200 abc"sv, {4, 19200}},
                    Good{"4,19200x"sv, {4, 19200}}, Good{"4,19200\0"sv, {4, 19200}},
                    Good{"4,19200.5"sv, {4, 19200}}, Good{"4,1e3"sv, {4, 1}},
                    Good{"4,19200;\r\n"sv, {4, 19200}},
                    // blanks and empty lines before a number are skipped
                    Good{"\r\n4,19200\r\n"sv, {4, 19200}}, Good{"\n\n \t4,19200"sv, {4, 19200}},
                    Good{" \r\n\t\r4 ,19200"sv, {4, 19200}}, Good{"4\r\n\r\n19200"sv, {4, 19200}},
                    Good{"4,\r\n19200"sv, {4, 19200}}, Good{"4\n \n 19200"sv, {4, 19200}}));

class BadCommSet : public testing::TestWithParam<std::string_view> {};

TEST_P(BadCommSet, GivesNothing) {
    EXPECT_FALSE(parseCommSettings(GetParam()).has_value()) << GetParam();
}

// The text with a byte order mark is split into two literals because the escape for BF directly
// followed by 4 would be read as one longer hex escape. A blank alone does not separate the
// numbers, and a line end is already a separator, so a comma on the next line makes a second one
// and the text is refused. Numbers too large for their type are refused rather than clamped.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommSet,
    testing::Values(
        // too few numbers
        ""sv, " "sv, "\r\n"sv, "4"sv, "4,"sv, "4\r\n"sv, "4, "sv, ",19200"sv,
        // text
        "abc"sv, "4,abc"sv, "abc,4"sv,
        "\xEF\xBB\xBF"
        "4,19200"sv,
        "4x,19200"sv, "4.5,19200"sv, "0x4,19200"sv, "4;,19200"sv, "x\r\n4,19200"sv,
        // signs without digits
        "+,1"sv, "-,1"sv, "4,-"sv, "4,+-1"sv, "++4,1"sv, "4,- 1"sv,
        // no separator or two of them
        "4 19200"sv, "4;19200"sv, "4,,19200"sv, "4\t\t"sv, "4\r\n,19200"sv, "4,\r\n,19200"sv,
        // only line ends
        "\r\n\r\n"sv, "\n4\n"sv, "4,\r\n\r\n"sv,
        // out of range
        "40000,19200"sv, "32768,1"sv, "-32769,1"sv, "4,3000000000"sv, "4,2147483648"sv,
        "4,-2147483649"sv, "99999999999999999999,1"sv, "4,99999999999999999999"sv));

// Random bytes near the grammar: accepted text must hold exactly what its digits say.
TEST(ParseCommSettings, RandomTextIsSafe) {
    std::mt19937 generator(99);
    static constexpr char kAlphabet[] = "0123456789,, \t\r\n+-x";
    std::uniform_int_distribution<std::size_t> length(0, 16);
    // sizeof counts the terminating NUL and the bounds are inclusive, so NUL bytes are drawn too.
    // The comma occurs twice in the alphabet, which makes it twice as likely as the other
    // characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 1);
    int accepted = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string text(length(generator), ' ');
        for (char& c : text) {
            c = kAlphabet[pick(generator)];
        }
        if (const auto parsed = parseCommSettings(text)) {
            ++accepted;
            EXPECT_EQ(parseCommSettings(formatCommSettings(*parsed)), parsed) << text;
        }
    }
    // Without an accepted text the loop would have compared nothing and still passed.
    EXPECT_GT(accepted, 0);
}

// A missing file reads as empty, because the stream that failed to open is at its end at once.
// Binary mode keeps CR LF as it is.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening truncates an old file, and the stream closes on return, so a later read sees exactly
// these bytes.
void put(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Names come from the iterator in no fixed order, so they are sorted to compare with a list;
// subfolders are not entered.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CommSetFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and pattern
        // holds the real folder name afterwards. dir_ is set once that has worked.
        std::string pattern = (fs::temp_directory_path() / "commset-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file() const { return dir_ / kCommSetName; }

    fs::path dir_;
};

TEST_F(CommSetFile, WriteGivesExactBytesAndNothingElse) {
    ASSERT_TRUE(writeCommSettings(dir_, {4, 19200}));
    EXPECT_EQ(bytesOf(file()), "4,19200\r\n");
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"comm.set"});
    EXPECT_EQ(readCommSettings(dir_), (CommSettings{4, 19200}));
}

TEST_F(CommSetFile, WriteReplacesOldFile) {
    put(file(), "12,38400\r\nold second line that is longer\r\n");
    ASSERT_TRUE(writeCommSettings(dir_, {-7, kRateMin}));
    EXPECT_EQ(bytesOf(file()), "-7,-2147483648\r\n");
    EXPECT_EQ(readCommSettings(dir_), (CommSettings{-7, kRateMin}));
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"comm.set"});
}

TEST_F(CommSetFile, ReadOfMissingOrDamagedFileIsDefault) {
    EXPECT_EQ(readCommSettings(dir_), kDefaultCommSettings);
    EXPECT_EQ(readCommSettings(dir_ / "no-such-folder"), kDefaultCommSettings);
    for (const auto damaged :
         {""sv, "4"sv, "abc"sv, "4,abc"sv, "40000,19200"sv, "4,3000000000"sv, "  \t "sv}) {
        put(file(), damaged);
        EXPECT_EQ(readCommSettings(dir_), kDefaultCommSettings) << damaged;
    }
    put(file(), "  12 ,\t38400 ignored\r\n");
    EXPECT_EQ(readCommSettings(dir_), (CommSettings{12, 38400}));
    put(file(), "\r\n4,19200;\0\xff"sv);
    EXPECT_EQ(readCommSettings(dir_), (CommSettings{4, 19200}));
    fs::remove(file());
    // A folder under the file's name also yields the default.
    fs::create_directory(file());
    EXPECT_EQ(readCommSettings(dir_), kDefaultCommSettings);
}

TEST_F(CommSetFile, OnlyARegularFileOfSaneSizeIsRead) {
    // Each read would block or never end if opened as a file: taken as missing, and why.
    std::string refused;
    // With no writer at the other end, a plain open for reading would wait here forever.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(readCommSettings(dir_, &refused), kDefaultCommSettings);
    EXPECT_EQ(refused, "is no regular file");
    fs::remove(file());
    fs::create_symlink("/dev/zero", file());
    // Cleared so that the text of the previous refusal cannot satisfy the next check.
    refused.clear();
    EXPECT_EQ(readCommSettings(dir_, &refused), kDefaultCommSettings);
    EXPECT_EQ(refused, "is no regular file");
    fs::remove(file());
    // The settings line takes 9 bytes, so this file has 4096 + 9 = 4105 and is refused; the one
    // below has 9 + 4087 = 4096 and is read, so the limit itself still counts as allowed.
    put(file(), "4,19200\r\n" + std::string(kMaxCommSetSize, ' '));
    refused.clear();
    EXPECT_EQ(readCommSettings(dir_, &refused), kDefaultCommSettings);
    EXPECT_EQ(refused, "is larger than 4096 bytes");
    put(file(), "4,19200\r\n" + std::string(kMaxCommSetSize - 9, ' '));
    refused.clear();
    EXPECT_EQ(readCommSettings(dir_, &refused), (CommSettings{4, 19200}));
    EXPECT_EQ(refused, "");
    // Missing or damaged is no refusal: the first start has none.
    fs::remove(file());
    EXPECT_EQ(readCommSettings(dir_, &refused), kDefaultCommSettings);
    put(file(), "x");
    EXPECT_EQ(readCommSettings(dir_, &refused), kDefaultCommSettings);
    EXPECT_EQ(refused, "");
}

TEST_F(CommSetFile, WriteIntoMissingFolderFails) {
    EXPECT_FALSE(writeCommSettings(dir_ / "missing", {4, 19200}));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(CommSetFile, FailedRenameLeavesOldEntryAndNoTempFile) {
    // A folder in the way: the temporary file is written but cannot replace it.
    fs::create_directory(file());
    put(file() / "inside", "kept");
    EXPECT_FALSE(writeCommSettings(dir_, {4, 19200}));
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(bytesOf(file() / "inside"), "kept");
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"comm.set"});
}

// One temporary name, so that saves killed half way cannot pile files up; those that older
// versions left (comm.set.tmp-XXXXXXXX) go with the next save, and nothing else does.
TEST_F(CommSetFile, WriteReplacesLeftTempFiles) {
    put(dir_ / "comm.set.tmp", "12,38400\r\nleft by a save that was killed, longer\r\n");
    for (const char* name : {"comm.set.tmp-abcd1234", "comm.set.tmp-0z9y8x7w"}) {
        put(dir_ / name, "12,38400\r\n");
    }
    // The old temporary names that go end in eight lowercase letters or digits. These miss by
    // capitals, by length (three and nine) or by the underscore, so they must survive.
    const std::vector<std::string> others{"comm.set.tmp-ABCD1234", "comm.set.tmp-abc",
                                          "comm.set.tmp-abcd12345", "comm.set.tmp-abcd123_",
                                          "notes.txt"};
    for (const auto& name : others) {
        put(dir_ / name, "kept");
    }
    // This one fits the pattern, folder00 being eight such characters, but it is a folder and
    // stays.
    fs::create_directory(dir_ / "comm.set.tmp-folder00");

    ASSERT_TRUE(writeCommSettings(dir_, {4, 19200}));
    EXPECT_EQ(bytesOf(file()), "4,19200\r\n");
    std::vector<std::string> expected = others;
    expected.push_back("comm.set");
    expected.push_back("comm.set.tmp-folder00");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir_), expected);
    for (const auto& name : others) {
        EXPECT_EQ(bytesOf(dir_ / name), "kept") << name;
    }
}

// Whatever sits at the temporary name is never written through.
TEST_F(CommSetFile, LinkAtTempNameIsNotFollowed) {
    put(dir_ / "elsewhere", "not ours");
    fs::create_symlink(dir_ / "elsewhere", dir_ / "comm.set.tmp");
    ASSERT_TRUE(writeCommSettings(dir_, {4, 19200}));
    EXPECT_EQ(bytesOf(dir_ / "elsewhere"), "not ours");
    EXPECT_EQ(bytesOf(file()), "4,19200\r\n");
    // Had the link itself been renamed into place, comm.set would now point to elsewhere.
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"comm.set", "elsewhere"}));
}

// Two copies of the tool saving at once: comm.set always holds one whole line.
TEST_F(CommSetFile, SimultaneousSavesNeverMix) {
    const CommSettings a{3, 4800};
    const CommSettings b{12, 115200};
    // A first save before the threads start: without it the reader could find no file, read it as
    // empty and record that as a mixed state.
    ASSERT_TRUE(writeCommSettings(dir_, a));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto saver = [&](const CommSettings& settings) {
        for (int i = 0; i < 100; ++i) {
            failures += writeCommSettings(dir_, settings) ? 0 : 1;
        }
    };
    // Touched by the reader thread alone until it is joined, so it needs no lock; done and
    // failures are shared and therefore atomic.
    std::vector<std::string> seen;
    std::thread reader([&] {
        while (!done) {
            const std::string bytes = bytesOf(file());
            if (bytes != "3,4800\r\n" && bytes != "12,115200\r\n") {
                seen.push_back(bytes);
            }
        }
    });
    std::thread first(saver, a);
    std::thread second(saver, b);
    first.join();
    second.join();
    // Set after both savers are joined, so the reader watches through the last save.
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"comm.set"});
}

// A write that stops half way, as on a full disk: the file size limit works for root too.
TEST_F(CommSetFile, FailedWriteLeavesOldBytes) {
    put(file(), "12,38400\r\n");
    put(dir_ / "comm.set.tmp", "left by a save that was killed");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that writeCommSettings can report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    // Four of the nine bytes fit, so the write breaks off in the middle. Lowering the soft limit
    // alone keeps the way back open without privileges.
    tiny.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The limit holds for the whole process, so the result is kept and checked after limit and
    // signal handler are restored; a report written by a failing check could hit it too.
    const bool written = writeCommSettings(dir_, {4, 19200});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_FALSE(written);
    EXPECT_EQ(bytesOf(file()), "12,38400\r\n");
    // Both the older leftover and the half-written text at the same name must be gone.
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"comm.set"});
}

} // namespace
} // namespace serial
