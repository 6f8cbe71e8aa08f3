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

TEST_F(Explain, NoFailureAsksForAPort) {
    EXPECT_EQ(explain({}, dir_), "No port is open. Choose one in the port list.");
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
