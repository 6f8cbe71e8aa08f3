#include "filesinks.h"
#include "rows.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FileSinks : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rx4480k-log-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    acquisition::Record record(int station) const {
        acquisition::Record r;
        r.station = station;
        r.status = acquisition::Status::Ok;
        r.responseTime = std::chrono::milliseconds(60);
        r.readings[0] = 2345;
        return r;
    }

    fs::path dir_;
};

TEST_F(FileSinks, CsvHeaderOnlyWhenNewAndAppended) {
    const fs::path path = dir_ / "a.csv";
    std::string error;
    {
        auto sink = logger::FileSink::csv(path, error);
        ASSERT_TRUE(sink) << error;
        ASSERT_TRUE(sink->take(record(1)));
    }
    {
        auto sink = logger::FileSink::csv(path, error);
        ASSERT_TRUE(sink) << error;
        ASSERT_TRUE(sink->take(record(2)));
        EXPECT_TRUE(sink->finish());
    }
    EXPECT_EQ(contents(path),
              logger::csvHeader() + logger::csvRow(record(1)) + logger::csvRow(record(2)));
}

// logrotate moved the file away: the next rows go to a new file of that name, with a header.
TEST_F(FileSinks, ReopenedByNameAfterAMove) {
    const fs::path path = dir_ / "a.csv";
    std::string error;
    auto sink = logger::FileSink::csv(path, error);
    ASSERT_TRUE(sink) << error;
    ASSERT_TRUE(sink->take(record(1)));
    fs::rename(path, dir_ / "a.csv.1");
    ASSERT_TRUE(sink->reopen()) << sink->error();
    ASSERT_TRUE(sink->take(record(2)));
    EXPECT_EQ(contents(dir_ / "a.csv.1"), logger::csvHeader() + logger::csvRow(record(1)));
    EXPECT_EQ(contents(path), logger::csvHeader() + logger::csvRow(record(2)));

    fs::remove_all(dir_);
    EXPECT_FALSE(sink->reopen());
    EXPECT_EQ(sink->error(), path.string() + ": No such file or directory");
}

// Others in the group may read the logs, nobody else; a tighter umask wins.
TEST_F(FileSinks, NewFilesAreMode0640OrTighter) {
    struct Case {
        mode_t umask;
        fs::perms expected;
    };
    using fs::perms;
    const Case cases[] = {
        {022, perms::owner_read | perms::owner_write | perms::group_read},
        {0, perms::owner_read | perms::owner_write | perms::group_read},
        {077, perms::owner_read | perms::owner_write},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_ / ("mode" + std::to_string(c.umask) + ".jsonl");
        const mode_t old = ::umask(c.umask);
        std::string error;
        auto sink = logger::FileSink::jsonl(path, error);
        ::umask(old);
        ASSERT_TRUE(sink) << error;
        EXPECT_EQ(fs::status(path).permissions(), c.expected) << c.umask;
    }
}

// A link in a folder that only we may write is ours: followed. In a folder that others may
// write to it may be anyone's: refused, and its target never made.
TEST_F(FileSinks, ALinkIsFollowedOnlyInAFolderOfOurOwn) {
    fs::create_directory(dir_ / "own");
    fs::permissions(dir_ / "own", fs::perms::owner_all);
    fs::create_symlink(dir_ / "target.csv", dir_ / "own" / "log.csv");
    std::string error;
    EXPECT_TRUE(logger::FileSink::csv(dir_ / "own" / "log.csv", error)) << error;
    EXPECT_TRUE(fs::exists(dir_ / "target.csv"));
    for (const fs::perms shared :
         {fs::perms::owner_all | fs::perms::others_all | fs::perms::sticky_bit,
          fs::perms::owner_all | fs::perms::group_all}) {
        fs::create_directory(dir_ / "shared");
        fs::permissions(dir_ / "shared", shared);
        fs::create_symlink(dir_ / "elsewhere.csv", dir_ / "shared" / "log.csv");
        EXPECT_FALSE(logger::FileSink::csv(dir_ / "shared" / "log.csv", error));
        EXPECT_NE(error.find("a symbolic link in a folder that others may write to"),
                  std::string::npos)
            << error;
        EXPECT_FALSE(fs::exists(dir_ / "elsewhere.csv"));
        // A link to a folder, planted there, on the way to the file.
        fs::create_directory(dir_ / "away");
        fs::create_directory_symlink(dir_ / "away", dir_ / "shared" / "logs");
        EXPECT_FALSE(logger::FileSink::csv(dir_ / "shared" / "logs" / "log.csv", error));
        EXPECT_NE(error.find("logs is a symbolic link in a folder that others may write to"),
                  std::string::npos)
            << error;
        EXPECT_FALSE(fs::exists(dir_ / "away" / "log.csv"));
        fs::remove_all(dir_ / "shared");
        fs::remove_all(dir_ / "away");
    }
    // Through a link to a folder of our own's: followed.
    fs::create_directory_symlink(dir_ / "own", dir_ / "ownlink");
    EXPECT_TRUE(logger::FileSink::csv(dir_ / "ownlink" / "b.csv", error)) << error;
    EXPECT_TRUE(fs::exists(dir_ / "own" / "b.csv"));
}

// A line left unfinished by whatever wrote the file before (a crash, a power cut, another
// program) is ended before the first row, which would otherwise be glued to it and lost.
TEST_F(FileSinks, AnUnfinishedLastLineIsEndedFirst) {
    struct Case {
        const char* name;
        std::string before;
    };
    for (const Case& c : {Case{"unfinished", "time,station\n2026,1,ok,part"},
                          Case{"whole", "time,station\n2026,1,ok\n"}, Case{"header only", ""}}) {
        const fs::path path = dir_ / "a.jsonl";
        std::ofstream(path, std::ios::binary) << c.before;
        std::string error;
        {
            auto sink = logger::FileSink::jsonl(path, error);
            ASSERT_TRUE(sink) << error;
            ASSERT_TRUE(sink->take(record(1)));
        }
        const std::string text = contents(path);
        const std::string kept =
            c.before.empty() || c.before.back() == '\n' ? c.before : c.before + "\n";
        ASSERT_EQ(text.substr(0, kept.size()), kept) << c.name;
        EXPECT_EQ(text.substr(kept.size(), 2), "{\"") << c.name;
        EXPECT_EQ(text.back(), '\n') << c.name;
    }
    // A file we may write but not read: written all the same, without the check.
    if (::geteuid() != 0) {
        const fs::path path = dir_ / "writeonly.jsonl";
        std::ofstream(path) << "x";
        fs::permissions(path, fs::perms::owner_write);
        std::string error;
        auto sink = logger::FileSink::jsonl(path, error);
        ASSERT_TRUE(sink) << error;
        EXPECT_TRUE(sink->take(record(1)));
    }
}

TEST_F(FileSinks, AFolderThatIsNotThereIsReportedWithItsPath) {
    std::string error;
    const std::string path = (dir_ / "gone" / "a.csv").string();
    EXPECT_FALSE(logger::FileSink::csv(path, error));
    EXPECT_EQ(error, path + ": No such file or directory");
}

TEST_F(FileSinks, AFullDeviceIsReported) {
    std::string error;
    auto sink = logger::FileSink::jsonl("/dev/full", error);
    ASSERT_TRUE(sink) << error;
    EXPECT_FALSE(sink->take(record(1)));
    EXPECT_EQ(sink->error(), "/dev/full: No space left on device");
    EXPECT_FALSE(sink->finish());
}

// A file size limit in the middle of a row: the row is taken back, the ones before stay.
TEST_F(FileSinks, ALineCutShortIsTakenBack) {
    const fs::path path = dir_ / "a.jsonl";
    const std::string line = logger::jsonLine(record(1));
    std::string error;
    auto sink = logger::FileSink::jsonl(path, error);
    ASSERT_TRUE(sink) << error;
    ASSERT_TRUE(sink->take(record(1)));

    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit limit{}, saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit.rlim_cur = line.size() + line.size() / 2;
    limit.rlim_max = saved.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool taken = sink->take(record(2));
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(taken);
    EXPECT_EQ(sink->error(), path.string() + ": File too large");
    EXPECT_EQ(contents(path), line);
    EXPECT_FALSE(sink->take(record(3))) << "a failed sink stays failed";
}

} // namespace
