#include "logger/filesinks.h"
#include "logger/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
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

// A deadline far beyond what a write takes: only a hang reaches it.
logger::Deadline soon() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(20);
}

TEST_F(FileSinks, CsvHeaderOnlyWhenNewAndAppended) {
    const fs::path path = dir_ / "a.csv";
    std::string error;
    {
        auto sink = logger::FileSink::csv(path, error);
        ASSERT_TRUE(sink) << error;
        ASSERT_TRUE(sink->take(record(1)));
        ASSERT_TRUE(sink->flush(soon()));
    }
    {
        auto sink = logger::FileSink::csv(path, error);
        ASSERT_TRUE(sink) << error;
        ASSERT_TRUE(sink->take(record(2)));
        EXPECT_TRUE(sink->finish(soon()));
        EXPECT_EQ(sink->lost(), 0U);
    }
    EXPECT_EQ(contents(path),
              logger::csvHeader() + logger::csvRow(record(1)) + logger::csvRow(record(2)));
}

// A file begun by a version without the exception column goes on in its columns; one of other
// columns is refused at the open and at a reopen, so that no row lands under a wrong header.
TEST_F(FileSinks, AFileBegunEarlierKeepsItsColumns) {
    const std::string ours = logger::csvHeader();
    const std::string earlier = ours.substr(0, ours.rfind(',')) + "\n";
    const std::string row = logger::csvRow(record(1));
    const std::string earlierRow = row.substr(0, row.rfind(',')) + "\n";
    struct Case {
        std::string before;
        bool taken;
        std::string after; // what the file holds after one row, when taken
    };
    const Case cases[] = {
        {earlier, true, earlier + earlierRow},
        {ours, true, ours + row},
        {earlier + earlierRow, true, earlier + earlierRow + earlierRow},
        {logger::csvHeader(true), false, {}},
        {"time,value\n", false, {}},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_ / "begun.csv";
        std::ofstream(path, std::ios::binary) << c.before;
        std::string error;
        auto sink = logger::FileSink::csv(path, error);
        ASSERT_EQ(sink != nullptr, c.taken) << c.before << error;
        if (sink) {
            ASSERT_TRUE(sink->take(record(1)));
            ASSERT_TRUE(sink->finish(soon()));
            EXPECT_EQ(contents(path), c.after);
        } else {
            EXPECT_NE(error.find("its columns"), std::string::npos) << error;
            EXPECT_EQ(contents(path), c.before) << "nothing written";
        }
        fs::remove(path);
    }
    // Rotated, the earlier file gives way to one of our columns; a file of others put in its
    // place is refused.
    std::ofstream(dir_ / "r.csv", std::ios::binary) << earlier;
    std::string error;
    auto sink = logger::FileSink::csv(dir_ / "r.csv", error);
    ASSERT_TRUE(sink) << error;
    fs::rename(dir_ / "r.csv", dir_ / "r.csv.1");
    ASSERT_TRUE(sink->reopen()) << sink->error();
    ASSERT_TRUE(sink->take(record(2)));
    ASSERT_TRUE(sink->flush(soon()));
    EXPECT_EQ(contents(dir_ / "r.csv"), ours + logger::csvRow(record(2)));
    fs::rename(dir_ / "r.csv", dir_ / "r.csv.2");
    std::ofstream(dir_ / "r.csv", std::ios::binary) << "time,value\n";
    EXPECT_FALSE(sink->reopen());
}

// logrotate moved the file away: the next rows go to a new file of that name, with a header.
TEST_F(FileSinks, ReopenedByNameAfterAMove) {
    const fs::path path = dir_ / "a.csv";
    std::string error;
    auto sink = logger::FileSink::csv(path, error);
    ASSERT_TRUE(sink) << error;
    ASSERT_TRUE(sink->take(record(1)));
    ASSERT_TRUE(sink->flush(soon()));
    fs::rename(path, dir_ / "a.csv.1");
    ASSERT_TRUE(sink->reopen()) << sink->error();
    ASSERT_TRUE(sink->take(record(2)));
    ASSERT_TRUE(sink->flush(soon()));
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
            ASSERT_TRUE(sink->flush(soon()));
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
        EXPECT_TRUE(sink->flush(soon()));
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
    EXPECT_TRUE(sink->take(record(1))) << "written later";
    EXPECT_FALSE(sink->flush(soon()));
    EXPECT_FALSE(sink->take(record(2)));
    EXPECT_EQ(sink->error(), "/dev/full: No space left on device");
    EXPECT_FALSE(sink->finish(soon()));
}

// A file size limit in the middle of a row: the row is taken back, the ones before stay.
TEST_F(FileSinks, ALineCutShortIsTakenBack) {
    const fs::path path = dir_ / "a.jsonl";
    const std::string line = logger::jsonLine(record(1));
    std::string error;
    auto sink = logger::FileSink::jsonl(path, error);
    ASSERT_TRUE(sink) << error;
    ASSERT_TRUE(sink->take(record(1)));
    ASSERT_TRUE(sink->flush(soon()));

    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit limit{}, saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit.rlim_cur = line.size() + line.size() / 2;
    limit.rlim_max = saved.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_TRUE(sink->take(record(2)));
    const bool written = sink->flush(soon());
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(written);
    EXPECT_FALSE(sink->take(record(3)));
    EXPECT_EQ(sink->error(), path.string() + ": File too large");
    EXPECT_EQ(contents(path), line);
    EXPECT_FALSE(sink->take(record(4))) << "a failed sink stays failed";
}

// Standard output on a pipe for the length of a test, its read end at hand.
class PipedStdout {
public:
    PipedStdout() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        if (::pipe(ends_) != 0 || saved_ < 0 || ::dup2(ends_[1], STDOUT_FILENO) < 0) {
            ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        }
        ::close(ends_[1]);
    }
    ~PipedStdout() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(ends_[0]);
    }
    // What is in the pipe now.
    std::string drain() const {
        std::string text;
        char buffer[4096];
        ::fcntl(ends_[0], F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = ::read(ends_[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    int reader() const { return ends_[0]; }
    // Until the writer has put something into the pipe, or a limit only a hang meets.
    bool holdsSome() const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int held = 0;
        while (::ioctl(ends_[0], FIONREAD, &held) == 0 && held == 0) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::yield();
        }
        return held > 0;
    }

private:
    int saved_ = -1;
    int ends_[2] = {-1, -1};
};

std::size_t wholeLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A reader that never reads: taking rows never waits, what finds no room is dropped and said
// once, and the end comes at its deadline with every row either in the pipe or counted.
TEST(FileSinkOnAPipe, AReaderThatNeverReadsHoldsNothingUp) {
    PipedStdout pipe;
    constexpr std::size_t kRows = 3000;
    std::string error;
    auto sink = logger::FileSink::jsonl("-", error, 100);
    ASSERT_TRUE(sink) << error;
    acquisition::Record r;
    r.status = acquisition::Status::Timeout;
    ::testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < kRows; ++i) {
        r.station = 1 + static_cast<int>(i % 247);
        ASSERT_TRUE(sink->take(r)) << sink->error();
    }
    // The end may come before the writer has written anything; here it comes after.
    ASSERT_TRUE(pipe.holdsSome());
    EXPECT_TRUE(sink->finish(std::chrono::steady_clock::now()));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("does not keep up"), said.rfind("does not keep up")) << said;
    EXPECT_NE(said.find("standard output does not keep up: 100 rows wait already"),
              std::string::npos)
        << said;
    const std::string text = pipe.drain();
    EXPECT_GT(wholeLines(text), 0U);
    EXPECT_LT(wholeLines(text), kRows);
    EXPECT_EQ(wholeLines(text) + sink->lost(), kRows) << said;
}

// A reader that stalls and then reads again gets every row, in order.
TEST(FileSinkOnAPipe, AReaderThatComesBackGetsEveryRow) {
    PipedStdout pipe;
    constexpr int kRows = 600; // more than the pipe holds
    std::string error;
    auto sink = logger::FileSink::csv("-", error, kRows);
    ASSERT_TRUE(sink) << error;
    std::string expected; // standard output gets no header
    acquisition::Record r;
    for (int i = 0; i < kRows; ++i) {
        r.station = 1 + i % 247;
        r.readings[0] = static_cast<std::uint16_t>(i);
        expected += logger::csvRow(r);
        ASSERT_TRUE(sink->take(r)) << sink->error();
    }
    std::string text;
    std::thread reader([&pipe, &text] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe.reader(), buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    });
    EXPECT_TRUE(sink->finish(soon()));
    EXPECT_EQ(sink->lost(), 0U);
    sink.reset();
    // The pipe's last writer: our stdout, handed back so that the reader sees its end.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    reader.join();
    EXPECT_EQ(text, expected);
}

} // namespace
