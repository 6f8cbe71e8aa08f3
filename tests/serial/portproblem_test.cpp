/*
 * Checks the text that explain makes of a PortProblem. The problems are built by hand, so no port
 * is opened; the platform is passed in, and explain also looks at the links and files under the
 * program folder. Most tests look for parts that must be in the text and parts that must not,
 * since advice for the wrong cause would mislead the operator. The last test runs the cases
 * through a translator to find sentences that bypass it.
 */
#include "programfolder.h"
#include "serial/portproblem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace serial {

using transport::CommError;
namespace {

namespace fs = std::filesystem;

using Explain = ProgramFolder;

// EXPECT and not ASSERT, so one run reports all the missing parts, with the whole text beside
// them.
void expectAll(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << text;
    }
}

void expectNone(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        EXPECT_EQ(text.find(part), std::string::npos) << "\"" << part << "\" in:\n" << text;
    }
}

TEST_F(Explain, NoFailureSaysNoneIsOpenAndHowToChoose) {
    // A default PortProblem carries no error. That is the state before any open and after a close
    // that was asked for.
    const std::string text = explain({}, dir_);
    EXPECT_TRUE(text.starts_with("没有打开的端口。")) << text;
    expectAll(text, {"端口列表", "“保存设置”", "--list-ports", "\"Serial ports\""});
    expectNone(text, {"设备：", "原因："});
}

TEST(PortStatus, NamesTheOpenPortOrSaysNoneIs) {
    const std::string open = portStatus(true, 5, "/dev/ttyUSB0", 19200);
    EXPECT_TRUE(open.starts_with("COM5 已打开：/dev/ttyUSB0，19200 波特。")) << open;
    const std::string closed = portStatus(false, 5, "/dev/ttyUSB0", 19200);
    // When closed, the port, device and baud rate passed in are ignored, and the text is the same
    // as explain gives for no failure.
    EXPECT_EQ(closed, explain({}, {}));
    expectNone(closed, {"COM5", "/dev/ttyUSB0"});
}

TEST_F(Explain, PermissionDeniedNamesTheGroupAndTheReadme) {
    // The first four fields are port, device, error and the system's words. com4 is not linked
    // here, yet the text still names where its link would be.
    const std::string text = explain(
        {4, "/dev/null", CommError::PermissionDenied, "Permission denied"}, dir_, Platform::Unix);
    expectAll(text,
              {"/dev/null", "COM4", "Permission denied", "dialout", "sudo usermod -aG dialout",
               "README", "\"Serial ports\"", (dir_ / "ports" / "com4").string()});
    // A refusal for lack of rights must not send the operator looking for another program.
    expectNone(text, {"另一个程序"});
}

TEST_F(Explain, HeldElsewhereSaysSo) {
    // No lock file is attached to this problem, so the text can speak of another program and of
    // lock files in general but cannot name a holder.
    const std::string text =
        explain({4, "/dev/null", CommError::PortInUse, "Permission error while locking the device"},
                dir_, Platform::Unix);
    expectAll(text, {"/dev/null", "Permission error while locking the device",
                     "另一个程序占用着该设备", "锁文件"});
    expectNone(text, {"dialout"});
}

TEST_F(Explain, NoLockFolderSaysHowToGiveOne) {
    const std::string text =
        explain({4, "/dev/null", CommError::NoLockFolder, "/run/lock may not be written here"},
                dir_, Platform::Unix);
    expectAll(text, {"/run/lock may not be written here", "其他程序看不到它的锁文件",
                     "ReadWritePaths=/run/lock", "\"Serial ports\""});
    expectNone(text, {"dialout", "另一个程序"});
}

// A lock file tells which it is: a live holder to close, or a stale file to remove.
TEST_F(Explain, LockFileSaysWhoHoldsIt) {
    const std::string path = "/run/lock/LCK..ttyUSB0";
    // PID, program and host, as a lock in Qt's form gives them. The cases reuse it and vary the
    // owner and the holder's state.
    const LockContent qt{4242, "rx4480k-tool", "bench", ""};
    struct Case {
        const char* name;
        LockFile lock;
        std::vector<std::string> told;
        std::vector<std::string> untold;
    };
    // A live holder is to be closed, and rm must not be offered. A stale lock gets an rm command,
    // and when its owner is not root, also the way to run rm as that owner. For another host the
    // PID proves nothing here, so the text calls the lock neither running nor stale. A file
    // without content has no PID to name.
    const std::vector<Case> cases{
        {"live",
         {path, "tester", qt, LockHolder::Live, {}},
         {"锁文件 " + path + "（所有者 tester）", "程序 rx4480k-tool（PID 4242）", "正在运行",
          "请关闭那个程序", "重新选择 COM4（见 README"},
         {"过期", "rm "}},
        {"live, PID only",
         {path, "uucp", LockContent{4242, "", "", ""}, LockHolder::Live, {}},
         {"进程 PID 4242", "请关闭那个程序"},
         {"过期"}},
        {"stale, root's",
         {path, "root", qt, LockHolder::Stale, {}},
         {"锁文件 " + path + "（所有者 root） 已过期", "程序 rx4480k-tool（PID 4242）",
          "没有程序占用该设备", "Qt 在有权删除时会自行删除过期的锁文件",
          "\n    sudo rm " + path + "\n", "重新选择 COM4"},
         {"请关闭那个程序", "另一个程序", "以 root 身份"}},
        {"stale, another user's",
         {path, "tester", qt, LockHolder::Stale, {}},
         {"（所有者 tester） 已过期", "sudo rm " + path, "以 tester 身份执行 rm " + path},
         {"请关闭那个程序"}},
        {"other host",
         {path, "root", qt, LockHolder::OtherHost, {}},
         {"由主机 bench 上的", "无法判断", "sudo rm " + path},
         {"过期", "请关闭那个程序"}},
        {"malformed",
         {path, "root", std::nullopt, LockHolder::Unknown, {}},
         {"没有指明进程", "sudo rm " + path},
         {"PID 4242", "请关闭那个程序"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortProblem problem{4, "/dev/ttyUSB0", CommError::PortInUse,
                            "Permission error while locking the device"};
        // Goes in after the first four fields, which are the same for all cases: the text may
        // differ only through the lock.
        problem.lock = c.lock;
        const std::string text = explain(problem, dir_, Platform::Unix);
        expectAll(text, c.told);
        expectAll(text, {"设备：/dev/ttyUSB0", "Permission error while locking the device"});
        expectNone(text, c.untold);
    }
}

TEST_F(Explain, DanglingLinkNamesLinkAndMissingTarget) {
    const fs::path target = dir_ / "dev" / "ttyUSB9";
    // With the link in place and its target missing, the advice is to plug in the adapter. Without
    // a link it is to make one, as the test for a missing device without link checks.
    link(4, target);
    const std::string text =
        explain({4, target.string(), CommError::NoSuchDevice, "No such file or directory"}, dir_,
                Platform::Unix);
    expectAll(text, {target.string(), "链接 \"" + (dir_ / "ports" / "com4").string() + "\"",
                     "No such file or directory", "链接指向的设备不存在", "请插上适配器"});
}

TEST_F(Explain, FileThatIsNoTtyWhateverTheCode) {
    link(4, dir_ / "dev" / "tty4");
    // The device is a plain file, and explain sees that for itself. So the text must be the same
    // finding even when the code is a general I/O failure or refused settings.
    for (const CommError error :
         {CommError::NotATty, CommError::IoFailure, CommError::InvalidSettings}) {
        const std::string text =
            explain({4, (dir_ / "dev" / "tty4").string(), error, "Inappropriate ioctl for device"},
                    dir_, Platform::Unix);
        expectAll(text, {(dir_ / "dev" / "tty4").string() + " 不是串口设备",
                         "Inappropriate ioctl for device"});
    }
    // A character device that is no terminal: only the code tells.
    expectAll(explain({4, "/dev/null", CommError::NotATty, "Inappropriate ioctl for device"}, dir_,
                      Platform::Unix),
              {"/dev/null 不是串口设备"});
}

TEST_F(Explain, MissingDeviceWithoutLinkSaysHowToLinkOne) {
    // No ports/com4 exists here, so the text must say that there is no link and which path to
    // link.
    const std::string absent = (dir_ / "dev" / "ttyS3").string();
    const std::string text = explain(
        {4, absent, CommError::NoSuchDevice, "No such file or directory"}, dir_, Platform::Unix);
    expectAll(text, {absent, "没有链接", "设备不存在",
                     "请把 \"" + (dir_ / "ports" / "com4").string() + "\" 链接到它", "README"});
}

TEST_F(Explain, LostDevice) {
    const std::string text =
        explain({4, "/dev/ttyUSB0", CommError::NoSuchDevice, "No such file or directory", true},
                dir_, Platform::Unix);
    expectAll(text, {"/dev/ttyUSB0", "端口打开时设备断开了", "选择 COM4"});
}

TEST_F(Explain, RefusedSettings) {
    expectAll(explain({4, "/dev/null", CommError::InvalidSettings, "Invalid argument"}, dir_,
                      Platform::Unix),
              {"Invalid argument", "波特率"});
}

TEST_F(Explain, WindowsHasNoGroupsOrLinks) {
    const std::string text = explain({4, "COM4", CommError::PermissionDenied, "Access is denied."},
                                     dir_, Platform::Windows);
    expectAll(text, {"设备：COM4\n", "Access is denied.", "可能有其他程序占用着它"});
    // The Unix advice on groups and on the ports folder would make no sense on Windows.
    expectNone(text, {"dialout", "ports"});
}

// Windows lets one program at a time open a port and has no lock files to point to.
TEST_F(Explain, WindowsInUseNamesNoLockFile) {
    const std::string text =
        explain({23, "COM23", CommError::PortInUse, "Access is denied."}, dir_, Platform::Windows);
    expectAll(text, {"设备：COM23\n", "另一个程序正在使用该端口", "重新选择 COM23"});
    expectNone(text, {"锁文件", "README", "/run/lock"});
}

TEST_F(Explain, WithoutTheSystemsWordsTheCodeSpeaks) {
    // With no words from the system, the reason line falls back to a fixed text for the error
    // code, so it is not left blank.
    expectAll(explain({4, "/dev/null", CommError::PortInUse, ""}, dir_, Platform::Unix),
              {"原因：the port is in use by another program"});
}

// Every sentence goes through the translator: with one that turns every byte of a non-ASCII
// character into '#', no such byte is left in any text, so that the window's English has no
// Chinese left in it.
TEST_F(Explain, EverySentenceIsTranslated) {
    // In UTF-8 every byte of a non-ASCII character is 0x80 or above, so one Chinese character
    // becomes three '#'. The cast is needed because char may be signed, and such bytes would then
    // be negative and pass as below 0x80.
    const wording::Translate ascii = [](const char* source) {
        std::string text(source);
        for (char& c : text) {
            c = static_cast<unsigned char>(c) < 0x80 ? c : '#';
        }
        return text;
    };
    const std::string path = "/run/lock/LCK..ttyUSB0";
    const LockContent qt{4242, "rx4480k-tool", "bench", ""};
    // Builds problems that are alike except for the lock's holder, owner and content, the three
    // things the lock sentences depend on.
    const auto locked = [&](LockHolder holder, const std::string& owner,
                            std::optional<LockContent> content) {
        PortProblem problem{4, "/dev/ttyUSB0", CommError::PortInUse, "locked"};
        problem.lock = LockFile{path, owner, content, holder, {}};
        return problem;
    };
    // com5 leads to a missing target and com6 to a plain file, so the two problems for these ports
    // reach the sentences on a dangling link and on a file that is no serial device.
    link(5, dir_ / "dev" / "ttyUSB9");
    link(6, dir_ / "dev" / "tty4");
    // One entry for each branch of the text that the tests above tell apart, on both platforms
    // where they differ. A new sentence in explain needs an entry here that reaches it, or this
    // test will not see it. The names and reasons are plain ASCII, so a byte above 0x7f in a
    // result can come only from a sentence.
    const std::vector<std::pair<PortProblem, Platform>> problems{
        {{}, Platform::Unix},
        {{4, "/dev/ttyUSB0", CommError::NoSuchDevice, "gone", true}, Platform::Unix},
        {{5, (dir_ / "dev" / "ttyUSB9").string(), CommError::NoSuchDevice, ""}, Platform::Unix},
        {{6, (dir_ / "dev" / "tty4").string(), CommError::IoFailure, "ioctl"}, Platform::Unix},
        {{4, "/dev/null", CommError::PermissionDenied, "denied"}, Platform::Unix},
        {{4, "COM4", CommError::PermissionDenied, "denied"}, Platform::Windows},
        {locked(LockHolder::Live, "tester", qt), Platform::Unix},
        {locked(LockHolder::Live, "uucp", LockContent{4242, "", "", ""}), Platform::Unix},
        {locked(LockHolder::Stale, "tester", qt), Platform::Unix},
        {locked(LockHolder::OtherHost, "", qt), Platform::Unix},
        {locked(LockHolder::Unknown, "root", std::nullopt), Platform::Unix},
        {{4, "/dev/null", CommError::PortInUse, ""}, Platform::Unix},
        {{4, "/dev/ttyS3", CommError::NoSuchDevice, "absent"}, Platform::Unix},
        {{4, "COM4", CommError::NoSuchDevice, "absent"}, Platform::Windows},
        {{4, "COM4", CommError::PortInUse, "denied"}, Platform::Windows},
        {{4, "/dev/null", CommError::InvalidSettings, "invalid"}, Platform::Unix},
        {{4, "/dev/null", CommError::IoFailure, "io"}, Platform::Unix},
    };
    // The status line goes through the translator too, in its open and its closed form.
    std::vector<std::string> texts{portStatus(true, 5, "/dev/ttyUSB0", 19200, ascii),
                                   portStatus(false, 5, "/dev/ttyUSB0", 19200, ascii)};
    for (const auto& [problem, platform] : problems) {
        texts.push_back(explain(problem, dir_, platform, ascii));
    }
    for (const std::string& text : texts) {
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) << text;
        // At least one '#' shows that the translator was used on this text; a text with no Chinese
        // in it at all would pass the first check without proving anything.
        EXPECT_NE(text.find('#'), std::string::npos) << text;
    }
}

} // namespace
} // namespace serial
