#pragma once

#include "record.h"

#include <string>

namespace logger {

// An output of records: a file, the broker.
class Sink {
public:
    virtual ~Sink() = default;
    // False when the record could not be kept; error() then tells why.
    virtual bool take(const acquisition::Record& record) = 0;
    // Everything taken is out, as far as it can be; false on an error.
    virtual bool finish() = 0;
    // Opens its file again by name (after logrotate moved it); false on an error.
    virtual bool reopen() { return true; }
    virtual const std::string& error() const = 0;
};

} // namespace logger
