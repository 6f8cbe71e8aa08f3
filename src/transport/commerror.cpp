#include "transport/commerror.h"

namespace transport {

const char* describe(CommError error) {
    switch (error) {
    case CommError::None:
        return "no error";
    case CommError::PortNotOpen:
        return "the port is not open";
    case CommError::PortAlreadyOpen:
        return "the port is already open";
    case CommError::InvalidPortNumber:
        return "invalid port number";
    case CommError::InvalidSettings:
        return "invalid line settings";
    case CommError::InvalidValue:
        return "invalid property value";
    case CommError::NoSuchDevice:
        return "no such serial device";
    case CommError::PortInUse:
        return "the port is in use by another program";
    case CommError::PermissionDenied:
        return "permission denied for the serial device";
    case CommError::IoFailure:
        return "serial input/output failure";
    case CommError::NotATty:
        return "not a serial device";
    case CommError::NoLockFolder:
        return "no folder for the port's lock file may be written";
    }
    // A value cast from outside the enumeration.
    return "unknown error";
}

} // namespace transport
