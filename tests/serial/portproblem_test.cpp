#include "portproblem.h"
#include "programfolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace serial {
namespace {

namespace fs = std::filesystem;

using Explain = ProgramFolder;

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
    const std::string text = explain({}, dir_);
    EXPECT_TRUE(text.starts_with("No port is open. ")) << text;
    expectAll(text, {"port list", "保存设置", "--list-ports", "\"Serial ports\""});
    expectNone(text, {"Device:", "Reason:"});
}

TEST(PortStatus, NamesTheOpenPortOrSaysNoneIs) {
    const std::string open = portStatus(true, 5, "/dev/ttyUSB0", 19200);
    EXPECT_TRUE(open.starts_with("COM5 is open: /dev/ttyUSB0, 19200 baud.")) << open;
    const std::string closed = portStatus(false, 5, "/dev/ttyUSB0", 19200);
    EXPECT_EQ(closed, explain({}, {}));
    expectNone(closed, {"COM5", "/dev/ttyUSB0"});
}

TEST_F(Explain, PermissionDeniedNamesTheGroupAndTheReadme) {
    const std::string text = explain(
        {4, "/dev/null", CommError::PermissionDenied, "Permission denied"}, dir_, Platform::Unix);
    expectAll(text,
              {"/dev/null", "COM4", "Permission denied", "dialout", "sudo usermod -aG dialout",
               "README", "\"Serial ports\"", (dir_ / "ports" / "com4").string()});
    expectNone(text, {"Another program"});
}

TEST_F(Explain, HeldElsewhereSaysSo) {
    const std::string text =
        explain({4, "/dev/null", CommError::PortInUse, "Permission error while locking the device"},
                dir_, Platform::Unix);
    expectAll(text, {"/dev/null", "Permission error while locking the device",
                     "Another program holds the device", "lock file"});
    expectNone(text, {"dialout"});
}

// A lock file tells which it is: a live holder to close, or a stale file to remove.
TEST_F(Explain, LockFileSaysWhoHoldsIt) {
    const std::string path = "/run/lock/LCK..ttyUSB0";
    const LockContent qt{4242, "rx4480k-tool", "bench", ""};
    struct Case {
        const char* name;
        LockFile lock;
        std::vector<std::string> told;
        std::vector<std::string> untold;
    };
    const std::vector<Case> cases{
        {"live",
         {path, "tester", qt, LockHolder::Live},
         {"The lock file " + path + " (owner tester)", "rx4480k-tool (PID 4242)", "is running",
          "Close that program", "choose COM4 again"},
         {"stale", "rm "}},
        {"live, PID only",
         {path, "uucp", LockContent{4242, "", "", ""}, LockHolder::Live},
         {"the process PID 4242", "Close that program"},
         {"stale"}},
        {"stale, root's",
         {path, "root", qt, LockHolder::Stale},
         {"The lock file " + path + " (owner root) is stale", "rx4480k-tool (PID 4242)",
          "no program holds the device", "Qt removes a stale lock file itself",
          "\n    sudo rm " + path + "\n", "choose COM4 again"},
         {"Close that program", "Another program", "as root"}},
        {"stale, another user's",
         {path, "tester", qt, LockHolder::Stale},
         {"(owner tester) is stale", "sudo rm " + path, "as tester, rm " + path},
         {"Close that program"}},
        {"other host",
         {path, "root", qt, LockHolder::OtherHost},
         {"on the host bench", "cannot tell", "sudo rm " + path},
         {"is stale", "Close that program"}},
        {"malformed",
         {path, "root", std::nullopt, LockHolder::Unknown},
         {"names no process", "sudo rm " + path},
         {"PID 4242", "Close that program"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortProblem problem{4, "/dev/ttyUSB0", CommError::PortInUse,
                            "Permission error while locking the device"};
        problem.lock = c.lock;
        const std::string text = explain(problem, dir_, Platform::Unix);
        expectAll(text, c.told);
        expectAll(text, {"Device: /dev/ttyUSB0", "Permission error while locking the device"});
        expectNone(text, c.untold);
    }
}

TEST_F(Explain, DanglingLinkNamesLinkAndMissingTarget) {
    const fs::path target = dir_ / "dev" / "ttyUSB9";
    link(4, target);
    const std::string text =
        explain({4, target.string(), CommError::NoSuchDevice, "No such file or directory"}, dir_,
                Platform::Unix);
    expectAll(text, {target.string(), "the link \"" + (dir_ / "ports" / "com4").string() + "\"",
                     "No such file or directory", "points to a device that does not exist",
                     "Plug the adapter in"});
}

TEST_F(Explain, FileThatIsNoTtyWhateverTheCode) {
    link(4, dir_ / "dev" / "tty4");
    for (const CommError error :
         {CommError::NotATty, CommError::IoFailure, CommError::InvalidSettings}) {
        const std::string text =
            explain({4, (dir_ / "dev" / "tty4").string(), error, "Inappropriate ioctl for device"},
                    dir_, Platform::Unix);
        expectAll(text, {(dir_ / "dev" / "tty4").string() + " is not a serial device",
                         "Inappropriate ioctl for device"});
    }
    // A character device that is no terminal: only the code tells.
    expectAll(explain({4, "/dev/null", CommError::NotATty, "Inappropriate ioctl for device"}, dir_,
                      Platform::Unix),
              {"/dev/null is not a serial device"});
}

TEST_F(Explain, MissingDeviceWithoutLinkSaysHowToLinkOne) {
    const std::string absent = (dir_ / "dev" / "ttyS3").string();
    const std::string text = explain(
        {4, absent, CommError::NoSuchDevice, "No such file or directory"}, dir_, Platform::Unix);
    expectAll(text, {absent, "there is no link", "The device does not exist",
                     "link \"" + (dir_ / "ports" / "com4").string() + "\" to it", "README"});
}

TEST_F(Explain, LostDevice) {
    const std::string text =
        explain({4, "/dev/ttyUSB0", CommError::NoSuchDevice, "No such file or directory", true},
                dir_, Platform::Unix);
    expectAll(text, {"/dev/ttyUSB0", "went away while the port was open", "choose COM4"});
}

TEST_F(Explain, RefusedSettings) {
    expectAll(explain({4, "/dev/null", CommError::InvalidSettings, "Invalid argument"}, dir_,
                      Platform::Unix),
              {"Invalid argument", "baud rate"});
}

TEST_F(Explain, WindowsHasNoGroupsOrLinks) {
    const std::string text = explain({4, "COM4", CommError::PermissionDenied, "Access is denied."},
                                     dir_, Platform::Windows);
    expectAll(text, {"Device: COM4\n", "Access is denied.", "another program may hold it"});
    expectNone(text, {"dialout", "ports"});
}

TEST_F(Explain, WithoutTheSystemsWordsTheCodeSpeaks) {
    expectAll(explain({4, "/dev/null", CommError::PortInUse, ""}, dir_, Platform::Unix),
              {"Reason: the port is in use by another program"});
}

} // namespace
} // namespace serial
