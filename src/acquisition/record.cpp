/*
 * Gives each status its fixed lower-case name; the views refer to string literals, so they stay
 * valid for the whole run.
 */
#include "acquisition/record.h"

namespace acquisition {

std::string_view statusName(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Timeout:
        return "timeout";
    case Status::Crc:
        return "crc";
    case Status::Exception:
        return "exception";
    case Status::Short:
        return "short";
    case Status::Invalid:
        return "invalid";
    case Status::Offline:
        return "offline";
    case Status::GatewayPath:
        return "gateway-path";
    case Status::GatewayTimeout:
        return "gateway-timeout";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // of a status left out above.
    return "invalid";
}

} // namespace acquisition
