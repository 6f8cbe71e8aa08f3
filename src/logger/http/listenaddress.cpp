/*
 * Splits a HOST:PORT text into a checked numeric address, and joins one back into text.
 */
#include "logger/http/listenaddress.h"

#include "text/number.h"

#include <arpa/inet.h>

namespace logger::http {

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    // The last colon, since an IPv6 host holds colons itself: "[::1]:9480" splits into "[::1]" and
    // "9480".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    const auto port = numtext::wholeNumberIn(text.substr(colon + 1), 0, 65535);
    if (!port) {
        return std::nullopt;
    }
    ListenAddress address;
    address.port = *port;
    if (host.empty()) {
        address.host = "0.0.0.0";
        address.everyInterface = true;
        return address;
    }
    // Without brackets the host is tried as IPv4, so "::1:9480" is refused. "[]" is too short to
    // count as bracketed and fails there too.
    address.ipv6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (address.ipv6) {
        host = host.substr(1, host.size() - 2);
    }
    address.host = std::string(host);
    unsigned char binary[16];
    if (inet_pton(address.ipv6 ? AF_INET6 : AF_INET, address.host.c_str(), binary) != 1) {
        return std::nullopt;
    }
    return address;
}

std::string hostPort(const ListenAddress& address) {
    const std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
    return host + ":" + std::to_string(address.port);
}

} // namespace logger::http
