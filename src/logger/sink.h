#pragma once

#include "acquisition/record.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace logger {

using Deadline = std::chrono::steady_clock::time_point;

// An output of records: a file, the broker.
class Sink {
public:
    virtual ~Sink() = default;
    // False when the record could not be kept; error() then tells why.
    virtual bool take(const acquisition::Record& record) = 0;
    // Everything taken is out, as far as it can be by the deadline; false on an error.
    virtual bool finish(Deadline deadline) = 0;
    // Opens its file again by name (after logrotate moved it); false on an error.
    virtual bool reopen() { return true; }
    virtual const std::string& error() const = 0;
    // Records taken that never went out: dropped from a full buffer, or left at the end.
    virtual std::uint64_t lost() const { return 0; }
};

} // namespace logger
