/*
 * Checks how port names are read, how ports/comN links are made and replaced, and how ports and
 * devices are listed for the user. The links are real symlinks in a temporary folder, and
 * /dev/null, /dev/zero and /dev/full serve as devices, since linkPort accepts any character
 * device. linkPort and linkGateway return an empty string on success and the error text otherwise.
 * A port without a link stands for /dev/ttyS one lower, so /dev/ttyS1 shows up as COM2 though
 * nothing links to it.
 */
#include "serial/portlinks.h"

#include <gtest/gtest.h>

#include <climits>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

namespace serial {
namespace {

namespace fs = std::filesystem;

// The prefix may be missing or in any case, but the rest must be bare digits from 1 to 256. Signs,
// blanks, trailing letters and numbers too big for an int give no port rather than a clipped one.
TEST(ParsePortName, Table) {
    struct Case {
        std::string_view name;
        std::optional<int> port;
    };
    for (const auto& c :
         {Case{"COM3", 3}, Case{"com3", 3}, Case{"Com12", 12}, Case{"3", 3}, Case{"COM1", 1},
          Case{"COM256", 256}, Case{"COM0", {}}, Case{"COM257", {}}, Case{"COM", {}}, Case{"", {}},
          Case{"COM-1", {}}, Case{"COM+3", {}}, Case{"COM3x", {}}, Case{" COM3", {}},
          Case{"COM 3", {}}, Case{"COM99999999999", {}}, Case{"ttyUSB0", {}},
          Case{"/dev/ttyS2", {}}}) {
        EXPECT_EQ(parsePortName(c.name), c.port) << c.name;
    }
}

// Gives each test a fresh, empty program folder. ports/ is not made here, so linkPort has to
// create it.
class PortLinks : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/portlinks.XXXXXX";
        // mkdtemp writes the name it chose over the X's, so the pattern is a writable array and is
        // copied to dir_ afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // remove_all deletes the symlinks themselves and does not follow them to the devices.
    void TearDown() override { fs::remove_all(dir_); }
    // Only builds the path; tests that need a link or a file there make it themselves.
    fs::path link(int port) const { return dir_ / "ports" / ("com" + std::to_string(port)); }
    fs::path dir_;
};

// The window takes a port as its list writes it: "COM" in capitals, then digits, whatever the
// number (the caller tells one out of range); nothing else.
TEST(ComLabelNumber, Table) {
    struct Case {
        std::string_view label;
        std::optional<int> number;
    };
    // Unlike parsePortName, this keeps 0 and 257 for the caller to refuse, wants capitals and the
    // prefix, and clamps a number that is too big: COM99999999999 gives INT_MAX, not an empty
    // result.
    for (const auto& c :
         {Case{"COM4", 4}, Case{"COM23", 23}, Case{"COM256", 256}, Case{"COM257", 257},
          Case{"COM0", 0}, Case{"COM007", 7}, Case{"COM2147483647", INT_MAX},
          Case{"COM2147483646", 2147483646}, Case{"COM99999999999", INT_MAX}, Case{"com4", {}},
          Case{"4", {}}, Case{"COM", {}}, Case{"COM-1", {}}, Case{"COM4 ", {}}, Case{"COM4x", {}},
          Case{"", {}}}) {
        EXPECT_EQ(comLabelNumber(c.label), c.number) << c.label;
    }
}

TEST_F(PortLinks, LinksACharacterDeviceAndReplacesAnOldLink) {
    EXPECT_EQ(linkPort(dir_, 3, "/dev/null"), "");
    EXPECT_EQ(fs::read_symlink(link(3)), "/dev/null");
    EXPECT_EQ(linkPort(dir_, 3, "/dev/zero"), "");
    EXPECT_EQ(fs::read_symlink(link(3)), "/dev/zero");
    // Counts everything in ports/, so one entry after two calls means that the second link took
    // the place of the first and nothing else was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "ports"), fs::directory_iterator()), 1)
        << "no temporary left behind";
}

TEST_F(PortLinks, KeepsTheNameGivenNotTheDeviceItResolvesTo) {
    // As /dev/serial/by-id/… leads to /dev/ttyUSBn, which changes from one plug-in to the next.
    fs::create_symlink("/dev/null", dir_ / "by-id-name");
    // The link must store the path it was given, although that path is itself a link to /dev/null.
    EXPECT_EQ(linkPort(dir_, 4, dir_ / "by-id-name"), "");
    EXPECT_EQ(fs::read_symlink(link(4)), dir_ / "by-id-name");
}

TEST_F(PortLinks, RefusesWhatIsNoCharacterDevice) {
    std::ofstream(dir_ / "plain") << "x";
    fs::create_directories(dir_ / "folder");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    // A good link comes first, so that every refusal after it can be checked for leaving that link
    // as it was.
    ASSERT_EQ(linkPort(dir_, 3, "/dev/null"), "");
    for (const fs::path& target :
         {dir_ / "plain", dir_ / "folder", dir_ / "dangling", dir_ / "missing"}) {
        const std::string error = linkPort(dir_, 3, target);
        EXPECT_NE(error.find(target.string()), std::string::npos) << error;
        EXPECT_EQ(fs::read_symlink(link(3)), "/dev/null") << "the old link stays: " << target;
    }
    EXPECT_NE(linkPort(dir_, 3, dir_ / "plain").find("not a serial device"), std::string::npos);
    EXPECT_NE(linkPort(dir_, 3, dir_ / "missing").find("does not exist"), std::string::npos);
}

// linkPort replaces links, but a regular file in the same place may be the user's own, so it is
// refused and its content stays.
TEST_F(PortLinks, LeavesAFileThatIsNoLinkAlone) {
    fs::create_directories(dir_ / "ports");
    std::ofstream(link(5)) << "mine";
    EXPECT_NE(linkPort(dir_, 5, "/dev/null").find("not a link"), std::string::npos);
    std::ifstream in(link(5));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
}

TEST_F(PortLinks, ReportsAPortsFolderThatCannotBeMade) {
    // With a plain file named ports, the folder cannot be created.
    std::ofstream(dir_ / "ports") << "a file where the folder should be";
    EXPECT_NE(linkPort(dir_, 3, "/dev/null").find("cannot create"), std::string::npos);
}

TEST_F(PortLinks, DescribesDevicesWithStableNamesAndPorts) {
    const fs::path byId = dir_ / "by-id";
    fs::create_directories(byId);
    fs::create_symlink("/dev/zero", byId / "usb-Maker_Adapter_A1-if00-port0");
    // COM3 reaches /dev/zero through its by-id name and COM7 directly. Both must be listed under
    // that device, so links are compared by where they end.
    ASSERT_EQ(linkPort(dir_, 3, byId / "usb-Maker_Adapter_A1-if00-port0"), "");
    ASSERT_EQ(linkPort(dir_, 7, "/dev/zero"), "");
    ASSERT_EQ(linkPort(dir_, 9, "/dev/full"), "");
    fs::create_symlink(dir_ / "unplugged", link(10));

    // Empty fields leave their lines out. /dev/full and the unplugged target are not among the
    // devices passed in, so their links go to the last section, where COM9 comes before COM10: the
    // order is by number, not by text.
    const std::string text = describePorts({{"/dev/zero", "USB Serial", "Maker", "A1"},
                                            {"/dev/null", "", "", ""},
                                            {"/dev/ttyS1", "", "", ""}},
                                           dir_, byId);
    EXPECT_EQ(text, "/dev/zero\n"
                    "  description:   USB Serial\n"
                    "  manufacturer:  Maker\n"
                    "  serial number: A1\n"
                    "  by-id:         " +
                        (byId / "usb-Maker_Adapter_A1-if00-port0").string() +
                        "\n"
                        "  tool port:     COM3, COM7\n"
                        "/dev/null\n"
                        "  tool port:     none (link one with --link)\n"
                        "/dev/ttyS1\n"
                        "  tool port:     COM2\n"
                        "\n"
                        "Other links in " +
                        (dir_ / "ports").string() +
                        ":\n"
                        "  COM9 -> /dev/full\n"
                        "  COM10 -> " +
                        (dir_ / "unplugged").string() + " (missing)\n");
}

// A gateway link is a symlink whose target text is the URL. It names no file, so it must be read
// as text and not resolved.
TEST_F(PortLinks, AGatewayLinkHoldsItsUrl) {
    ASSERT_EQ(linkGateway(dir_, 5, "rtu+tcp://gw:4001"), "");
    EXPECT_EQ(fs::read_symlink(link(5)), "rtu+tcp://gw:4001");
    EXPECT_EQ(portDevice(5, dir_, Platform::Unix), "rtu+tcp://gw:4001");
    // Replaced in place, by a device or by another gateway.
    ASSERT_EQ(linkGateway(dir_, 5, "tcp://10.0.0.9"), "");
    EXPECT_EQ(portDevice(5, dir_, Platform::Unix), "tcp://10.0.0.9");
    ASSERT_EQ(linkPort(dir_, 5, "/dev/null"), "");
    EXPECT_EQ(portDevice(5, dir_, Platform::Unix), "/dev/null");
    ASSERT_EQ(linkGateway(dir_, 6, "tcp://10.0.0.9:1502"), "");
    // COM5 now leads to a device again and COM6 to a gateway; only the gateway gets the mark, and
    // it is not called missing.
    EXPECT_EQ(describePorts({}, dir_, dir_ / "no-by-id"),
              "No serial devices found.\n\nOther links in " + (dir_ / "ports").string() +
                  ":\n  COM5 -> /dev/null\n  COM6 -> tcp://10.0.0.9:1502 (gateway)\n");
}

TEST_F(PortLinks, TellsWhichPortsReachWhichDevice) {
    const fs::path byId = dir_ / "by-id";
    fs::create_directories(byId);
    const fs::path adapter = byId / "usb-Maker_Adapter_A1-if00-port0";
    fs::create_symlink("/dev/zero", adapter);
    ASSERT_EQ(linkPort(dir_, 3, adapter), "");
    ASSERT_EQ(linkPort(dir_, 7, "/dev/zero"), "");
    ASSERT_EQ(linkPort(dir_, 9, "/dev/full"), "");    // there, though not listed: a pty, say
    fs::create_symlink(dir_ / "unplugged", link(10)); // an adapter unplugged
    fs::create_symlink(dir_ / "file", link(11));      // no device at all
    std::ofstream(dir_ / "file") << "x";
    ASSERT_EQ(linkGateway(dir_, 12, "rtu+tcp://gw:4001"), "");
    ASSERT_EQ(linkPort(dir_, 17, "/dev/zero"), ""); // beyond the range asked for

    // The range 1 to 16 includes both ends. COM10 and COM11 drop out because their targets are no
    // device, COM17 because it is beyond the range, and COM1 because /dev/ttyS0 is not in the
    // list.
    const auto reach = reachingPorts(
        {{"/dev/zero", "USB Serial", "Maker", "A1"}, {"/dev/ttyS1", "16550A", "", ""}}, dir_, 1, 16,
        byId);
    // The fields are port, device, name, description and gateway. COM7 is linked straight to
    // /dev/zero, yet it gets the by-id name, so the name comes from the device and not from the
    // link.
    const std::vector<std::tuple<int, std::string, std::string, std::string, bool>> want = {
        {2, "/dev/ttyS1", "/dev/ttyS1", "16550A", false},
        {3, "/dev/zero", adapter.string(), "USB Serial", false},
        {7, "/dev/zero", adapter.string(), "USB Serial", false},
        {9, "/dev/full", "/dev/full", "", false},
        {12, "rtu+tcp://gw:4001", "rtu+tcp://gw:4001", "", true},
    };
    std::vector<std::tuple<int, std::string, std::string, std::string, bool>> got;
    for (const PortReach& r : reach) {
        got.emplace_back(r.port, r.device, r.name, r.description, r.gateway);
    }
    EXPECT_EQ(got, want);
    // With no devices passed in and no links from 13 to 16, the default /dev/ttyS names alone do
    // not make a port reachable.
    EXPECT_TRUE(reachingPorts({}, dir_, 13, 16, byId).empty());
}

TEST_F(PortLinks, SaysSoWhenThereIsNoDevice) {
    EXPECT_EQ(describePorts({}, dir_, dir_ / "no-by-id"), "No serial devices found.\n");
}

} // namespace
} // namespace serial
