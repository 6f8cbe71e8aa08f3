#pragma once

#include "serial/lockfile.h"
#include "serial/portname.h"
#include "text/wording.h"
#include "transport/commerror.h"

#include <filesystem>
#include <string>

namespace serial {

// Why a port is not open.
struct PortProblem {
    int port = 0;
    std::string device; // the device the open tried or the one that went away
    transport::CommError error =
        transport::CommError::None;    // None: no open failed, the port was closed or never opened
    std::string reason;                // the system's words (an errno text)
    bool lost = false;                 // the device went away while open
    std::optional<LockFile> lock = {}; // the lock file that kept the open off the device
};

// For the operator, one fact a line: the device (and the ports/ link that names it), the
// system's reason and what to do about it. The folder is looked at, so that a dangling link and
// a file that is no serial device are told as such whatever the error code says. In the
// reader's language as translate gives it; the system's reason stays in the system's words.
std::string explain(const PortProblem& problem, const std::filesystem::path& exeDir,
                    Platform platform = kThisPlatform, const wording::Translate& translate = {});

// For the port list's tooltip: which port is open and on which device, or that none is, and
// how to choose one.
std::string portStatus(bool open, int port, const std::string& device, int baud,
                       const wording::Translate& translate = {});

} // namespace serial
