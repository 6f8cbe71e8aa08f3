#pragma once

#include "serial/lockfile.h"
#include "transport/bytetransport.h"

#include <optional>

namespace serial {

// A serial port's transport (or one that may lead to a serial port): besides the bytes, the
// lock file of the program that kept the last open off the device, for the operator.
class SerialBackend : public transport::ByteTransport {
    Q_OBJECT
public:
    using ByteTransport::ByteTransport;

    // The lock file that kept the last open off the device, as it was then.
    const std::optional<LockFile>& lockFile() const { return lockFile_; }

protected:
    void setError(transport::CommError error, const QString& text,
                  std::optional<LockFile> lockFile = {}) {
        ByteTransport::setError(error, text);
        lockFile_ = std::move(lockFile);
    }
    void clearError() {
        ByteTransport::clearError();
        lockFile_.reset();
    }

private:
    std::optional<LockFile> lockFile_;
};

} // namespace serial
