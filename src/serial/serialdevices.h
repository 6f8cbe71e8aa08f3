#pragma once

#include "serial/portlinks.h"

#include <vector>

namespace serial {

// The serial devices the system reports now: on Windows its COM ports with their friendly
// names, elsewhere the ttys that QSerialPortInfo finds.
std::vector<SerialDeviceInfo> systemSerialDevices();

} // namespace serial
