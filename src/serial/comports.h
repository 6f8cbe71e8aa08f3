#pragma once

#include "serial/portlinks.h"

#include <string>
#include <vector>

namespace serial {

// What Windows' device setup says of one port device (SetupAPI, the Ports class).
struct ComPortDevice {
    std::string portName;     // its "PortName" value, "COM5"
    std::string friendlyName; // "USB Serial Port (COM5)", as the Device Manager shows it
    std::string manufacturer;
    std::string instanceId; // "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"
};

// The COM ports that exist: those the serial drivers list (the registry's SERIALCOMM key, which
// also holds ports without a device of the Ports class) together with the devices' own words,
// each once whatever the case of its name, in the order of their numbers.
std::vector<SerialDeviceInfo> comPorts(const std::vector<std::string>& serialComm,
                                       const std::vector<ComPortDevice>& devices);

// The device as the port list's tip names it: with the name the system gives it ("COM23: USB
// Serial Port (COM23)", "/dev/ttyUSB0: CP2102 USB to UART Bridge Controller"), or alone.
std::string namedDevice(const std::string& device, const std::vector<SerialDeviceInfo>& devices);

} // namespace serial
