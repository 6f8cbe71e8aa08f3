#pragma once

namespace transport {

// What a failing operation of the serial control tells its caller.
enum class [[nodiscard]] CommError{
    None,         PortNotOpen, PortAlreadyOpen,  InvalidPortNumber, InvalidSettings, InvalidValue,
    NoSuchDevice, PortInUse,   PermissionDenied, IoFailure,         NotATty,         NoLockFolder,
};

const char* describe(CommError error);

} // namespace transport
