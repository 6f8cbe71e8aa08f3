#include "sim/livelink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace sim {
namespace {

namespace fs = std::filesystem;

class LiveLink : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/livelink.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "ports");
    }
    void TearDown() override {
        for (int master : masters_) {
            close(master);
        }
        fs::remove_all(dir_);
    }
    fs::path link(int port) const { return dir_ / "ports" / ("com" + std::to_string(port)); }
    // The slave's name of a new pty, kept open until the test ends.
    fs::path openPty() {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        masters_.push_back(master);
        const char* name = ptsname(master);
        return name == nullptr ? fs::path() : fs::path(name);
    }
    fs::path dir_;
    std::vector<int> masters_;
};

TEST_F(LiveLink, TellsWhatIsSomeonesFromWhatIsStale) {
    std::ofstream(dir_ / "plain") << "x";
    std::ofstream(link(6)) << "no link";
    fs::create_symlink("/dev/null", dir_ / "by-id-name");
    struct Case {
        int port;
        fs::path target; // empty: no link made
        std::optional<fs::path> live;
    };
    for (const auto& c : {Case{1, {}, {}}, Case{2, "/dev/null", "/dev/null"},
                          Case{3, dir_ / "by-id-name", dir_ / "by-id-name"},
                          Case{4, "/dev/pts/nonexistent-4480", {}}, Case{5, "../gone", {}},
                          Case{7, dir_ / "plain", {}}, Case{8, dir_, {}},
                          // Relative to the link's folder, not to the working one.
                          Case{9, "../by-id-name", "../by-id-name"}}) {
        if (!c.target.empty()) {
            fs::create_symlink(c.target, link(c.port));
        }
        EXPECT_EQ(liveLinkTarget(link(c.port)), c.live) << c.port << " -> " << c.target;
    }
    EXPECT_EQ(liveLinkTarget(link(6)), std::nullopt) << "a file that is no link";
}

TEST_F(LiveLink, APtyIsLiveUntilItsNumberGoesToANewOne) {
    const int first = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    const fs::path slave = ptsname(first);
    fs::create_symlink(slave, link(4));
    EXPECT_EQ(liveLinkTarget(link(4)), slave);
    // Inode times come from a coarse clock: a pty made in the link's own tick would look as
    // old as the link. Any pty made once this one is closed must be later.
    struct stat own {};
    ASSERT_EQ(lstat(link(4).c_str(), &own), 0);
    timespec now{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::yield();
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while ((now.tv_sec < own.st_ctim.tv_sec ||
              (now.tv_sec == own.st_ctim.tv_sec && now.tv_nsec <= own.st_ctim.tv_nsec)) &&
             std::chrono::steady_clock::now() < deadline);
    close(first);
    EXPECT_EQ(liveLinkTarget(link(4)), std::nullopt) << "dangling, or someone else's now";
    // The lowest free number is handed out first: opening enough ptys reaches the old one,
    // unless someone else has taken it already, which comes to the same.
    for (int tries = 0; tries < 64 && !fs::exists(slave); ++tries) {
        openPty();
    }
    ASSERT_TRUE(fs::exists(slave)) << "no new pty got the old number";
    EXPECT_EQ(liveLinkTarget(link(4)), std::nullopt) << "a new pty under the old number";
}

} // namespace
} // namespace sim
