#include "transport/endpoint.h"

#include "text/number.h"
#include "text/optiontable.h"

#include <algorithm>
#include <cctype>

namespace transport {

namespace {

constexpr std::string_view kModbusTcpScheme = "tcp://";
constexpr std::string_view kRtuOverTcpScheme = "rtu+tcp://";
constexpr std::string_view kForms = "expected tcp://HOST[:PORT] or rtu+tcp://HOST:PORT";

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Letters, digits, dots, hyphens and underscores: a host name or an IPv4 address.
bool isHostName(std::string_view host) {
    return !host.empty() && std::ranges::all_of(host, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

bool isIpv6(std::string_view host) {
    return host.find(':') != std::string_view::npos && std::ranges::all_of(host, [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
           });
}

std::optional<std::uint16_t> portNumber(std::string_view text, std::uint16_t lowest) {
    return numtext::wholeNumberIn<std::uint16_t>(text, lowest, 65535);
}

ParsedEndpoint refused(std::string_view why) {
    return {std::nullopt, std::string(why)};
}

} // namespace

bool isGatewayUrl(std::string_view text) {
    return startsWithNoCase(text, kModbusTcpScheme) || startsWithNoCase(text, kRtuOverTcpScheme);
}

std::string otherSchemeError(std::string_view text) {
    return !isGatewayUrl(text) && text.find("://") != std::string_view::npos
               ? "a gateway is tcp://HOST[:PORT] or rtu+tcp://HOST:PORT"
               : std::string();
}

ParsedEndpoint parseEndpoint(std::string_view url, bool anyPort) {
    Endpoint endpoint;
    std::string_view rest;
    if (startsWithNoCase(url, kModbusTcpScheme)) {
        rest = url.substr(kModbusTcpScheme.size());
    } else if (startsWithNoCase(url, kRtuOverTcpScheme)) {
        endpoint.framing = Framing::RtuOverTcp;
        rest = url.substr(kRtuOverTcpScheme.size());
    } else {
        return refused(kForms);
    }
    std::string_view host = rest;
    std::optional<std::string_view> port;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return refused("an IPv6 address needs its closing ]");
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            return refused("nothing may follow the host but :PORT");
        }
        if (!after.empty()) {
            port = after.substr(1);
        }
        if (!isIpv6(host)) {
            return refused("'" + cli::echoed(host) + "' is no IPv6 address");
        }
    } else {
        const std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
        }
        if (host.empty()) {
            return refused(std::string("no host; ") + std::string(kForms));
        }
        if (!isHostName(host)) {
            return refused("'" + cli::echoed(host) +
                           "' is no host name (letters, digits, '.', '-'; an IPv6 "
                           "address goes in brackets); nothing may follow the port");
        }
    }
    if (port && port->find_first_of("/?#@") != std::string_view::npos) {
        return refused("nothing may follow the port");
    }
    if (port) {
        const auto number = portNumber(*port, anyPort ? 0 : 1);
        if (!number) {
            return refused(std::string("the port must be a number ") + (anyPort ? "0" : "1") +
                           "..65535, got '" + cli::echoed(*port) + "'");
        }
        endpoint.port = *number;
    } else if (endpoint.framing == Framing::RtuOverTcp) {
        return refused("rtu+tcp:// needs the gateway's port, e.g. rtu+tcp://gw:4001");
    }
    endpoint.host = std::string(host);
    return {endpoint, {}};
}

std::string formatEndpoint(const Endpoint& endpoint) {
    const bool v6 = endpoint.host.find(':') != std::string::npos;
    return std::string(endpoint.framing == Framing::ModbusTcp ? kModbusTcpScheme
                                                              : kRtuOverTcpScheme) +
           (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

} // namespace transport
