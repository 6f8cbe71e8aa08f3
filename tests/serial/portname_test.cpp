/*
 * Checks which device a port number stands for on each platform, with links and small files under
 * ports/ in a temporary program folder. On Unix a link is followed and a port without one falls
 * back to /dev/ttyS one lower; on Windows the answer is COMn. A gateway's URL takes the place of
 * the device on both. The platform is an argument, so both sets of rules run on one machine.
 */
#include "programfolder.h"
#include "serial/portname.h"

#include <gtest/gtest.h>

#include <fstream>

namespace serial {
namespace {

namespace fs = std::filesystem;

using PortDevice = ProgramFolder;

TEST_F(PortDevice, WithoutLinkIsTtySOneLower) {
    struct Case {
        int port;
        const char* device;
    };
    for (const Case c : {Case{1, "/dev/ttyS0"}, Case{4, "/dev/ttyS3"}, Case{12, "/dev/ttyS11"},
                         Case{256, "/dev/ttyS255"}}) {
        EXPECT_EQ(portDevice(c.port, dir_, Platform::Unix), c.device) << c.port;
    }
    // A program folder that does not exist counts as having no links: COM4 is still /dev/ttyS3.
    EXPECT_EQ(portDevice(4, dir_ / "missing", Platform::Unix), "/dev/ttyS3");
}

TEST_F(PortDevice, LinksResolveToTheirDevice) {
    const fs::path device = dir_ / "dev" / "tty4";
    link(4, device);                                 // absolute
    // The target counts from the folder the link is in, not from the working directory:
    // ports/../dev/tty4 is the same device as the absolute link's.
    link(5, fs::path("..") / "dev" / "tty4");        // relative to ports/
    link(6, dir_ / "ports" / "com4");                // a link to a link
    std::ofstream(dir_ / "ports" / "com7").put('x'); // a plain file stands for itself
    struct Case {
        int port;
        fs::path device;
    };
    for (const Case& c :
         {Case{4, device}, Case{5, device}, Case{6, device}, Case{7, dir_ / "ports" / "com7"},
          Case{40, "/dev/ttyS39"}, Case{3, "/dev/ttyS2"}}) {
        EXPECT_EQ(portDevice(c.port, dir_, Platform::Unix), c.device.string()) << c.port;
    }
}

TEST_F(PortDevice, DanglingLinkNamesAMissingDevice) {
    link(4, dir_ / "gone");
    link(5, fs::path("..") / "gone5");
    link(6, dir_ / "ports" / "com4"); // a link to the dangling one
    struct Case {
        int port;
        fs::path device;
    };
    // A dangling link must not fall back to the default: COM4 would then be /dev/ttyS3, a real
    // port that the user did not choose.
    for (const Case& c : {Case{4, dir_ / "gone"}, Case{5, dir_ / "gone5"}}) {
        const std::string device = portDevice(c.port, dir_, Platform::Unix);
        EXPECT_EQ(device, c.device.string()) << c.port;
        EXPECT_FALSE(fs::exists(device)) << c.port;
    }
    // Whatever the chain gives, it must not be some other existing port.
    const std::string chained = portDevice(6, dir_, Platform::Unix);
    EXPECT_FALSE(fs::exists(chained)) << chained;
    // /dev/ttyS5 is what COM6 would be without a link.
    EXPECT_NE(chained, "/dev/ttyS5");
}

TEST_F(PortDevice, WindowsIsComN) {
    // The link is there to show that it has no effect: COM4 stays COM4 on Windows.
    link(4, dir_ / "dev" / "tty4");
    struct Case {
        int port;
        const char* device;
    };
    for (const Case c :
         {Case{1, "COM1"}, Case{4, "COM4"}, Case{12, "COM12"}, Case{256, "COM256"}}) {
        EXPECT_EQ(portDevice(c.port, dir_, Platform::Windows), c.device) << c.port;
    }
}

// Windows keeps a gateway's link as a small file holding its URL; either platform follows one.
TEST_F(PortDevice, GatewayLinkFiles) {
    fs::create_directories(dir_ / "ports");
    // Binary mode writes the line ends just as given, so the \r\n cases are the same wherever the
    // test runs.
    const auto write = [&](int port, const std::string& text) {
        std::ofstream(dir_ / "ports" / ("com" + std::to_string(port)), std::ios::binary) << text;
    };
    write(23, "rtu+tcp://127.0.0.1:4001\r\n");
    write(24, "tcp://gw.local");
    write(25, "/dev/ttyUSB0\r\n");                                // no gateway
    // The first line alone would pass as a gateway, but the file is nine bytes over
    // kMaxLinkFileSize, so its size must rule it out.
    write(26, "tcp://gw\n" + std::string(kMaxLinkFileSize, ' ')); // too big to be one
    write(27, "");
    // The first two give their URL without the line end. The other three hold no gateway and fall
    // back to COMn.
    struct Case {
        int port;
        const char* windows;
    };
    for (const Case c : {Case{23, "rtu+tcp://127.0.0.1:4001"}, Case{24, "tcp://gw.local"},
                         Case{25, "COM25"}, Case{26, "COM26"}, Case{27, "COM27"}}) {
        EXPECT_EQ(portDevice(c.port, dir_, Platform::Windows), c.windows) << c.port;
    }
    EXPECT_EQ(portDevice(23, dir_, Platform::Unix), "rtu+tcp://127.0.0.1:4001");
    EXPECT_EQ(linkedGateway(dir_ / "ports" / "com25"), std::nullopt);
}

} // namespace
} // namespace serial
