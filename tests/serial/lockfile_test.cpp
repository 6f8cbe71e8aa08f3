/*
 * Checks how serial port lock files are found, parsed, judged, described, taken and released,
 * using real files and real processes. Text becomes a LockContent in parseLockFile, judgeLock
 * weighs that against the running machine, and readLockFile returns both results along with the
 * file's path and owner. The fixture tests put their files under dir_ and pass their own folder
 * list, so the system's lock folders play no part. Verdicts rest on three kinds of PID: the test's
 * own, that of a reaped child, and 1.
 */
#include "programfolder.h"
#include "serial/lockfile.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace serial {
namespace {

namespace fs = std::filesystem;

// The name becomes part of the test's name, so it must be unique in the list and hold only
// letters, digits and underscores. An expected nullopt means the text is refused as a whole.
struct ParseCase {
    const char* name;
    // A std::string and not a char pointer, because the binary cases hold zero bytes and need
    // their length kept. The bytes 92 10 00 00, read low byte first, are 0x1092, the expected
    // 4242; a fifth byte makes the text no PID at all.
    std::string text;
    std::optional<LockContent> expected;
};

class ParseLockFile : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseLockFile, ReadsWhatTheFileSays) {
    const std::optional<LockContent> got = parseLockFile(GetParam().text);
    const std::optional<LockContent>& expected = GetParam().expected;
    // Has to be an ASSERT: the checks below dereference got, which would be empty if the parser
    // refused a text it should accept.
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (expected) {
        EXPECT_EQ(got->pid, expected->pid);
        EXPECT_EQ(got->app, expected->app);
        EXPECT_EQ(got->host, expected->host);
        EXPECT_EQ(got->bootId, expected->bootId);
        EXPECT_EQ(got->user, expected->user);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ParseLockFile, testing::Values(
    ParseCase{"Qt", "25523\nhold-port\nvm\n3d1219c7c4c5404aaa1f6d2a48adfda4\n4fb3b2ce-a832-4909-9f23-a7e228c62f00\n", LockContent{25523, "hold-port", "vm", "4fb3b2ce-a832-4909-9f23-a7e228c62f00"}},
    ParseCase{"QtWithoutIds", "77\nrx4480k-tool\nbench\n", LockContent{77, "rx4480k-tool", "bench", ""}},
    ParseCase{"UucpPadded", "      4242\n", LockContent{4242, "", "", ""}},
    ParseCase{"CrLf", "4242\r\nminicom\r\n", LockContent{4242, "minicom", "", ""}},
    ParseCase{"NoNewline", "4242", LockContent{4242, "", "", ""}},
    ParseCase{"Empty", "", std::nullopt},
    ParseCase{"BlankFirstLine", "\n4242\n", std::nullopt},
    ParseCase{"Word", "minicom\n", std::nullopt},
    ParseCase{"TrailingJunk", "4242x\n", std::nullopt},
    ParseCase{"Zero", "0\n", std::nullopt},
    ParseCase{"Negative", "-1\napp\n", std::nullopt},
    ParseCase{"Huge", "99999999999999999999\n", std::nullopt},
    ParseCase{"AbovePidRange", "4294967296\n", std::nullopt},
    ParseCase{"Minicom", "     12345 minicom bob\n", LockContent{12345, "minicom", "", "", "bob"}},
    ParseCase{"MinicomNoUser", "12345 minicom\n", LockContent{12345, "minicom", "", "", ""}},
    ParseCase{"PidThenWordsTabbed", "\t12345\tpicocom\troot\n", LockContent{12345, "picocom", "", "", "root"}},
    ParseCase{"PidThenMoreWords", "12345 minicom bob tty\n", LockContent{12345, "minicom", "", "", "bob"}},
    ParseCase{"WordThenPid", "minicom 12345\n", std::nullopt},
    ParseCase{"Binary", std::string("\x92\x10\x00\x00", 4), LockContent{4242, "", "", "", ""}},
    ParseCase{"BinaryZero", std::string("\x00\x00\x00\x00", 4), std::nullopt},
    ParseCase{"BinaryNegative", std::string("\xff\xff\xff\xff", 4), std::nullopt},
    ParseCase{"BinaryTooLong", std::string("\x92\x10\x00\x00\x00", 5), std::nullopt}),
    [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });
// clang-format on

// A PID that no process has: a child that has ended and been reaped.
long long deadPid() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, so the
    // child cannot print the test output a second time.
    if (child == 0) {
        ::_exit(0);
    }
    // Until it is waited for, an ended child stays a zombie and its PID still exists, so a probe
    // would find it alive. Reaping it is what makes the number dead.
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return child;
}

// Only the file name is kept, since a lock names its program without a folder. The link leads to
// the binary that is running, whatever name it was started by.
std::string ownProgram() {
    return fs::read_symlink("/proc/self/exe").filename().string();
}

TEST(JudgeLock, Table) {
    const Machine here = thisMachine();
    // An empty host name would turn the rows that name this host into the "no host named" form,
    // and they would no longer test anything of their own.
    ASSERT_FALSE(here.host.empty());
    const long long self = ::getpid();
    const long long dead = deadPid();
    struct Case {
        const char* name;
        std::optional<LockContent> content;
        LockHolder expected;
    };
    // Two rows are built so that only one field can decide. "Earlier boot" names a living PID, so
    // Stale must come from the boot ID; "other host" names a dead PID, so OtherHost must come from
    // the host name, as a PID of another machine cannot be looked up here.
    const std::vector<Case> cases{
        {"live", LockContent{self, ownProgram(), here.host, here.bootId}, LockHolder::Live},
        {"live, no host named", LockContent{self, ownProgram(), "", ""}, LockHolder::Live},
        {"live, PID only (cu)", LockContent{self, "", "", ""}, LockHolder::Live},
        {"dead", LockContent{dead, "rx4480k-tool", here.host, here.bootId}, LockHolder::Stale},
        {"dead, PID only", LockContent{dead, "", "", ""}, LockHolder::Stale},
        // It may be a reused PID, or the same program under another name: never removed.
        {"PID alive, running another program", LockContent{self, "rx4480k-tool", here.host, ""},
         LockHolder::Live},
        {"live, minicom's form", LockContent{self, "minicom", "", "", "bob"}, LockHolder::Live},
        {"earlier boot", LockContent{self, ownProgram(), here.host, "not-this-boot"},
         LockHolder::Stale},
        {"other host", LockContent{dead, "rx4480k-tool", here.host + "-other", ""},
         LockHolder::OtherHost},
        {"malformed", std::nullopt, LockHolder::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judgeLock(c.content, here), c.expected) << c.name;
    }
}

// Init, run by root: alive for a plain user too, though kill() says EPERM.
TEST(JudgeLock, AnotherUsersProcessIsAlive) {
    EXPECT_EQ(judgeLock(LockContent{1, "", "", ""}, thisMachine()), LockHolder::Live);
}

using LockFolders = ProgramFolder;

// The /dev/ prefix is dropped and the slashes left become underscores, so /dev/pts/5 gives pts_5.
// A path outside /dev keeps its leading slash as an underscore: /tmp/x/A gives _tmp_x_A.
TEST_F(LockFolders, NamesTheFileAsQtDoes) {
    const std::string a = (dir_ / "a").string();
    fs::create_directory(a);
    EXPECT_EQ(lockFilePath("/dev/ttyUSB0", {a}), a + "/LCK..ttyUSB0");
    EXPECT_EQ(lockFilePath("/dev/pts/5", {a}), a + "/LCK..pts_5");
    EXPECT_EQ(lockFilePath("/tmp/x/A", {a}), a + "/LCK.._tmp_x_A");
}

TEST_F(LockFolders, TakesTheFirstUsableFolder) {
    const std::string a = (dir_ / "a").string(), b = (dir_ / "b").string();
    fs::create_directory(a);
    fs::create_directory(b);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the lookup runs.
    std::ofstream(b + "/LCK..ttyS0") << "1\n";
    const std::string missing = (dir_ / "missing").string();
    // The missing folder is passed over and b is next in the list, so it wins over a: the order of
    // the list decides.
    EXPECT_EQ(lockFilePath("/dev/ttyS0", {missing, b, a}), b + "/LCK..ttyS0");
    // Qt looks no further than a folder it may write, whether the file is there or not.
    EXPECT_EQ(lockFilePath("/dev/ttyS0", {a, b}), a + "/LCK..ttyS0");
    // When no folder in the list can be used the path is empty, which a caller must tell apart
    // from a real one.
    EXPECT_EQ(lockFilePath("/dev/ttyS0", {missing}), "");
}

// The folder is given through a symlink and the answer must lie under its target, so two names of
// one folder lead to the same lock path.
TEST_F(LockFolders, NamesTheFileWhereItIs) {
    const std::string real = (dir_ / "real").string();
    fs::create_directory(real);
    fs::create_directory_symlink(real, dir_ / "link");
    EXPECT_EQ(lockFilePath("/dev/ttyS0", {(dir_ / "link").string()}), real + "/LCK..ttyS0");
}

TEST_F(LockFolders, ReadsOwnerContentAndHolder) {
    const std::string folder = dir_.string();
    EXPECT_FALSE(readLockFile("/dev/ttyS0", {folder}));

    // The lines are PID, program and host. The boot ID is left out, so the Stale verdict below
    // rests on the dead PID alone.
    std::ofstream(dir_ / "LCK..ttyS0") << deadPid() << "\nrx4480k-tool\n"
                                       << thisMachine().host << "\n";
    const std::optional<LockFile> stale = readLockFile("/dev/ttyS0", {folder});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->path, folder + "/LCK..ttyS0");
    // The file was made by this process, so it belongs to the effective user.
    EXPECT_EQ(stale->owner, ::getpwuid(::geteuid())->pw_name);
    ASSERT_TRUE(stale->content);
    EXPECT_EQ(stale->content->app, "rx4480k-tool");
    EXPECT_EQ(stale->holder, LockHolder::Stale);

    std::ofstream(dir_ / "LCK..ttyS1") << "garbage\n";
    const std::optional<LockFile> malformed = readLockFile("/dev/ttyS1", {folder});
    ASSERT_TRUE(malformed);
    // A file that is there but makes no sense still yields a LockFile, with no content and an
    // Unknown holder. Only a missing file gives the empty optional seen at the start of this test.
    EXPECT_FALSE(malformed->content);
    EXPECT_EQ(malformed->holder, LockHolder::Unknown);
}

// Another user's lock file of mode 0600: not garbage, unreadable, and said so.
TEST_F(LockFolders, AFileThatCannotBeReadSaysWhy) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    std::ofstream(dir_ / "LCK..ttyS3") << "1\n";
    // Without any permission bits even the owner is refused, so one account is enough to act out
    // another user's private file.
    fs::permissions(dir_ / "LCK..ttyS3", fs::perms::none);
    const std::optional<LockFile> hidden = readLockFile("/dev/ttyS3", {dir_.string()});
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->content);
    EXPECT_EQ(hidden->holder, LockHolder::Unknown);
    EXPECT_EQ(hidden->unreadable, std::strerror(EACCES));
    std::ofstream(dir_ / "LCK..ttyS4") << "garbage\n";
    // This file could be read, though not parsed, so there is no reason to report. Both files have
    // an Unknown holder; the unreadable text is what tells them apart.
    EXPECT_EQ(readLockFile("/dev/ttyS4", {dir_.string()})->unreadable, "");
}

// Someone may plant a FIFO in the sticky lock folder: read blocking, it would hang the port's
// open for ever.
TEST_F(LockFolders, AFifoNamesNoProcessAndDoesNotBlock) {
    // Nothing opens the writing end, so if the read ever became blocking, this test would hang
    // instead of failing a check.
    ASSERT_EQ(::mkfifo((dir_ / "LCK..ttyS2").c_str(), 0644), 0);
    const std::optional<LockFile> fifo = readLockFile("/dev/ttyS2", {dir_.string()});
    ASSERT_TRUE(fifo);
    EXPECT_FALSE(fifo->content);
    EXPECT_EQ(fifo->holder, LockHolder::Unknown);
    EXPECT_EQ(fifo->owner, ::getpwuid(::geteuid())->pw_name);
}

TEST(InTempFolder, TempFoldersAreNoPlaceForALock) {
    EXPECT_TRUE(inTempFolder("/tmp/LCK..ttyUSB0"));
    EXPECT_TRUE(inTempFolder("/var/tmp/LCK..pts_5"));
    EXPECT_FALSE(inTempFolder("/run/lock/LCK..ttyUSB0"));
    EXPECT_FALSE(inTempFolder("/var/lock/lockdev/LCK..ttyS0"));
    // Only the folder that directly holds the file counts: this one lies below /tmp, but not in
    // it.
    EXPECT_FALSE(inTempFolder("/tmp/x/LCK..ttyS0"));
}

TEST(DescribeLock, NamesPathOwnerAndHolder) {
    LockFile lock{"/run/lock/LCK..ttyUSB0",
                  "bob",
                  LockContent{1234, "minicom", "", ""},
                  LockHolder::Live,
                  {}};
    EXPECT_EQ(describeLock(lock),
              "/run/lock/LCK..ttyUSB0 (owner bob), which names the program minicom (PID 1234)");
    // The lock is stripped step by step. Without a program name the text falls back to the PID,
    // without an owner the brackets go, and without content no process is named.
    lock.content->app.clear();
    lock.owner.clear();
    EXPECT_EQ(describeLock(lock), "/run/lock/LCK..ttyUSB0, which names the process PID 1234");
    lock.content.reset();
    EXPECT_EQ(describeLock(lock), "/run/lock/LCK..ttyUSB0, which names no process");
}

TEST(DescribeLock, NamesWhatThePidRunsAndAnotherHost) {
    // The last field is the program found running under the PID, as opposed to the one the file
    // names, which is empty here.
    LockFile lock{"/run/lock/LCK..ttyUSB0", "bob", LockContent{1234, "", "", ""},
                  LockHolder::Live,         {},    "picocom"};
    EXPECT_EQ(describeLock(lock),
              "/run/lock/LCK..ttyUSB0 (owner bob), which names the process PID 1234, which runs "
              "picocom");
    // With no name in the file, the running program is the answer. Further down running is cleared
    // and the name in the file is used.
    EXPECT_EQ(programOf(lock), "picocom");
    lock.content = LockContent{1234, "minicom", "vm2", ""};
    lock.holder = LockHolder::OtherHost;
    lock.running.clear();
    EXPECT_EQ(describeLock(lock), "/run/lock/LCK..ttyUSB0 (owner bob), which names the program "
                                  "minicom (PID 1234) on the host vm2");
    EXPECT_EQ(programOf(lock), "minicom");
}

// What we write is read back as written, by us and by the readers of the one-line forms,
// which take the first line's number.
TEST(LockText, ReadsBackAndStartsWithThePid) {
    const LockContent own{4242, "rx4480k-log", "vm", "b00t", ""};
    const std::string text = lockText(own);
    // The line break straight after the number matters: with words following on the same line, the
    // parser would take them as program and user.
    EXPECT_TRUE(text.starts_with("4242\n")) << text;
    const std::optional<LockContent> back = parseLockFile(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pid, 4242);
    EXPECT_EQ(back->app, "rx4480k-log");
    EXPECT_EQ(back->host, "vm");
    EXPECT_EQ(back->bootId, "b00t");
}

// The order of steps counts: the first take must succeed for the second to lose against it, and
// the release with a wrong PID must come before the right one removes the file.
TEST_F(LockFolders, TakesALockOnceAndReleasesOnlyItsOwn) {
    const std::string path = (dir_ / "LCK..ttyS5").string();
    LockContent own = ownLock();
    ASSERT_EQ(own.pid, ::getpid());
    const TakenLock first = takeLockFile(path, own);
    ASSERT_TRUE(first.taken) << first.error;
    // Mode 0644: other users can read who holds the port, but cannot rewrite the file.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    const std::optional<LockFile> read = readLockFile("/dev/ttyS5", {dir_.string()});
    ASSERT_TRUE(read && read->content);
    EXPECT_EQ(read->holder, LockHolder::Live);
    EXPECT_EQ(read->content->pid, own.pid);

    // A second taker loses and is told whose lock is there; nothing of its draft is left.
    const TakenLock second = takeLockFile(path, LockContent{1, "other", "", "", ""});
    EXPECT_FALSE(second.taken);
    ASSERT_TRUE(second.other && second.other->content);
    // The loser offered PID 1, so finding our own PID shows that the file was not overwritten.
    EXPECT_EQ(second.other->content->pid, own.pid);
    const auto drafts =
        std::count_if(fs::directory_iterator(dir_), fs::directory_iterator(),
                      [](const fs::directory_entry& entry) {
                          // The dot at the end of the prefix keeps the lock file itself,
                          // LCK..ttyS5, out of the count.
                          return entry.path().filename().string().starts_with("LCK..ttyS5.");
                      });
    EXPECT_EQ(drafts, 0);

    releaseLockFile(path, own.pid + 1); // not ours: stays
    EXPECT_TRUE(fs::exists(path));
    releaseLockFile(path, own.pid);
    EXPECT_FALSE(fs::exists(path));

    // A folder that does not exist is a failure of another kind: nobody holds the lock, so other
    // stays empty and error carries the system's reason.
    const TakenLock nowhere = takeLockFile((dir_ / "missing" / "LCK..ttyS5").string(), own);
    EXPECT_FALSE(nowhere.taken);
    EXPECT_FALSE(nowhere.other);
    EXPECT_EQ(nowhere.error, std::strerror(ENOENT));
}

} // namespace
} // namespace serial
