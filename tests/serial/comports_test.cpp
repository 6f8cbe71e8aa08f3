#include "serial/comports.h"

#include <gtest/gtest.h>

namespace {

using serial::ComPortDevice;
using serial::comPorts;

std::vector<std::string> names(const std::vector<serial::SerialDeviceInfo>& ports) {
    std::vector<std::string> result;
    for (const auto& port : ports) {
        result.push_back(port.device);
    }
    return result;
}

// By number, not by text: COM10 after COM9; each port once, however its name is written.
TEST(ComPorts, InNumberOrderEachOnce) {
    const auto ports =
        comPorts({"COM10", "COM3", "com23", "COM9", "COM3", ""},
                 {{"COM23", "USB Serial Port (COM23)", "FTDI", ""}, {"", "x", "", ""}});
    EXPECT_EQ(names(ports), (std::vector<std::string>{"COM3", "COM9", "COM10", "COM23"}));
    EXPECT_EQ(ports[3].description, "USB Serial Port (COM23)");
    EXPECT_EQ(ports[3].manufacturer, "FTDI");
    EXPECT_EQ(ports[0].description, "");
}

// A device of the Ports class that its driver left out of SERIALCOMM still exists.
TEST(ComPorts, DevicesWithoutARegistryEntry) {
    const auto ports = comPorts({"COM1"}, {{"COM256", "Silicon Labs CP210x (COM256)", "", ""}});
    EXPECT_EQ(names(ports), (std::vector<std::string>{"COM1", "COM256"}));
}

TEST(ComPorts, SerialNumbersFromTheInstanceId) {
    struct Case {
        const char* instanceId;
        const char* serialNumber;
    };
    for (const Case& c : {
             Case{"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "A50285BIA"},
             Case{"USB\\VID_10C4&PID_EA60\\0001", "0001"},
             // Windows makes one up for an adapter without a serial number of its own.
             Case{"USB\\VID_1A86&PID_7523\\5&2A3F1B2&0&2", ""},
             Case{"ACPI\\PNP0501\\1", ""},
             Case{"USB", ""},
             Case{"", ""},
         }) {
        const auto ports = comPorts({}, {{"COM5", "", "", c.instanceId}});
        ASSERT_EQ(ports.size(), 1U);
        EXPECT_EQ(ports[0].serialNumber, c.serialNumber) << c.instanceId;
    }
}

// The tip names the open device with the system's words for it, whatever the name's case.
TEST(ComPorts, NamedDevice) {
    const std::vector<serial::SerialDeviceInfo> devices{
        {"COM23", "USB Serial Port (COM23)", "FTDI", ""},
        {"COM1", "", "", ""},
        {"/dev/ttyUSB0", "CP2102 USB to UART Bridge Controller", "Silicon Labs", "0001"}};
    EXPECT_EQ(serial::namedDevice("COM23", devices), "COM23: USB Serial Port (COM23)");
    EXPECT_EQ(serial::namedDevice("com23", devices), "com23: USB Serial Port (COM23)");
    EXPECT_EQ(serial::namedDevice("/dev/ttyUSB0", devices),
              "/dev/ttyUSB0: CP2102 USB to UART Bridge Controller");
    EXPECT_EQ(serial::namedDevice("COM1", devices), "COM1");
    EXPECT_EQ(serial::namedDevice("rtu+tcp://gw:4001", devices), "rtu+tcp://gw:4001");
}

} // namespace
