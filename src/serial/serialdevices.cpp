#include "serial/serialdevices.h"

#ifdef _WIN32
#include "serial/comports.h"

#include <QString>

#include <windows.h>

#include <initguid.h>

#include <devguid.h>
#include <setupapi.h>
#else
#include <QSerialPortInfo>
#endif

namespace serial {

#ifdef _WIN32
namespace {

std::string narrow(const wchar_t* text) {
    return QString::fromWCharArray(text).toStdString();
}

// The names that the serial drivers register, \Device\Serial0 = COM5, present ports only.
std::vector<std::string> serialCommNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t value[256];
        wchar_t data[256] = {};
        DWORD valueSize = 256;
        DWORD dataSize = sizeof data - sizeof(wchar_t); // room for the end a value may lack
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, value, &valueSize, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status == ERROR_SUCCESS && type == REG_SZ) {
            names.push_back(narrow(data));
        }
    }
    RegCloseKey(key);
    return names;
}

std::string deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(text),
                                           sizeof text - sizeof(wchar_t), nullptr) ||
        type != REG_SZ) {
        return {};
    }
    return narrow(text);
}

std::string portNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const bool read = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                       reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    return read ? narrow(name) : std::string();
}

// The present devices of the Ports class, as the Device Manager lists them.
std::vector<ComPortDevice> portDevices() {
    std::vector<ComPortDevice> devices;
    const HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return devices;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        wchar_t id[512] = {};
        const bool named = SetupDiGetDeviceInstanceIdW(set, &device, id, 511, nullptr);
        devices.push_back({portNameOf(set, device), deviceProperty(set, device, SPDRP_FRIENDLYNAME),
                           deviceProperty(set, device, SPDRP_MFG),
                           named ? narrow(id) : std::string()});
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

} // namespace

std::vector<SerialDeviceInfo> systemSerialDevices() {
    return comPorts(serialCommNames(), portDevices());
}
#else
std::vector<SerialDeviceInfo> systemSerialDevices() {
    std::vector<SerialDeviceInfo> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        devices.push_back({info.systemLocation().toStdString(), info.description().toStdString(),
                           info.manufacturer().toStdString(), info.serialNumber().toStdString()});
    }
    return devices;
}
#endif

} // namespace serial
