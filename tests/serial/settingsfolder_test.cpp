/*
 * Runs settingsFolder() and userConfigFolder() against real folders and real environment
 * variables. Each SettingsFolder test gets its own temporary tree and points XDG_CONFIG_HOME into
 * it, so a fallback folder lands where TearDown removes it. The rule under test is that a writable
 * folder of the executable is returned as it is, and otherwise the per-user folder ending in
 * rx4480k. The environment belongs to the whole process, so the tests rely on ScopedEnv to put it
 * back and cannot share a process with threads that read it.
 */
#include "serial/settingsfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

namespace serial {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The value may point into a temporary string, as setenv copies it before the constructor
    // returns. The name is kept as a bare pointer and has to outlive the object; string literals
    // do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv runs, because that call may invalidate the pointer
        // getenv gave out.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // A null value removes the variable, which is a different case from setting it to an empty
        // string.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/settingsfolder.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "exe");
    }
    void TearDown() override {
        // ReadOnlyExecutableFolder takes the write bit from this folder. Entries of a folder
        // without it cannot be deleted, so the owner's rights are added back before the tree goes.
        fs::permissions(root_ / "exe", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(SettingsFolder, WritableExecutableFolderIsUsed) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", (root_ / "config").c_str());
    EXPECT_EQ(settingsFolder(root_ / "exe"), root_ / "exe");
    EXPECT_FALSE(fs::exists(root_ / "config")) << "nothing made when it is not needed";
}

TEST_F(SettingsFolder, MissingExecutableFolderFallsBackAndCreatesTheConfigFolder) {
    // Neither config nor deeper exists yet, so the fallback has to create three levels, not just
    // the last.
    const ScopedEnv xdg("XDG_CONFIG_HOME", (root_ / "config" / "deeper").c_str());
    const fs::path folder = settingsFolder(root_ / "no-such-folder");
    EXPECT_EQ(folder, root_ / "config" / "deeper" / "rx4480k");
    EXPECT_TRUE(fs::is_directory(folder));
    // A second start finds it there.
    EXPECT_EQ(settingsFolder(root_ / "no-such-folder"), folder);
}

TEST_F(SettingsFolder, ReadOnlyExecutableFolder) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", (root_ / "config").c_str());
    fs::permissions(root_ / "exe", fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes regardless of the permission bits, so the folder is writable for root.
    const fs::path expected = geteuid() == 0 ? root_ / "exe" : root_ / "config" / "rx4480k";
    EXPECT_EQ(settingsFolder(root_ / "exe"), expected);
}

TEST_F(SettingsFolder, AFileIsNoFolder) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", (root_ / "config").c_str());
    ASSERT_TRUE(std::ofstream(root_ / "f").good());
    EXPECT_EQ(settingsFolder(root_ / "f"), root_ / "config" / "rx4480k");
    // An empty path counts as a folder that cannot be used, too.
    EXPECT_EQ(settingsFolder({}), root_ / "config" / "rx4480k");
}

TEST_F(SettingsFolder, AnInstalledProgramsFolderIsNeverUsedEvenByRoot) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", (root_ / "config").c_str());
    for (const fs::path dir : {"/usr/bin", "/usr/bin/", "/usr/local/bin", "/usr/lib/../bin"}) {
        EXPECT_EQ(settingsFolder(dir), root_ / "config" / "rx4480k") << dir;
    }
    // Through a link as well: /bin is /usr/bin on a merged-/usr system.
    fs::create_directory_symlink("/usr/bin", root_ / "bin");
    EXPECT_EQ(settingsFolder(root_ / "bin"), root_ / "config" / "rx4480k");
    // Only those folders: a copy elsewhere, even one named like them, stays portable.
    fs::create_directories(root_ / "usr" / "bin");
    EXPECT_EQ(settingsFolder(root_ / "usr" / "bin"), root_ / "usr" / "bin");
}

TEST(UserConfigFolder, FollowsXdgConfigHomeElseHome) {
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    // A trailing slash on either variable changes nothing, and an empty or relative
    // XDG_CONFIG_HOME counts as unset, so HOME decides: "relative/cfg" with /home/a gives
    // /home/a/.config/rx4480k.
    for (const auto& c :
         {Case{"/x/cfg", "/home/a", "/x/cfg/rx4480k"}, Case{"/x/cfg/", "/home/a", "/x/cfg/rx4480k"},
          Case{nullptr, "/home/a", "/home/a/.config/rx4480k"},
          Case{"", "/home/a/", "/home/a/.config/rx4480k"},
          Case{"relative/cfg", "/home/a", "/home/a/.config/rx4480k"}}) {
        const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(userConfigFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(UserConfigFolder, WithoutHomeTheAccountsHome) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv home("HOME", nullptr);
    // The home folder depends on the account running the test, so only the shape of the path is
    // checked.
    const fs::path folder = userConfigFolder();
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_EQ(folder.filename(), "rx4480k");
    EXPECT_EQ(folder.parent_path().filename(), ".config");
    EXPECT_NE(folder.parent_path().parent_path(), fs::path("/")) << folder;
}

} // namespace
} // namespace serial
