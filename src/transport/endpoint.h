#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where a gateway is reached: plain C++, so that every program parses its URLs alike.
namespace transport {

// How RTU frames travel over the socket: unchanged (a transparent gateway), or translated to
// and from Modbus TCP (MBAP header, no CRC).
enum class Framing { RtuOverTcp, ModbusTcp };

constexpr std::uint16_t kModbusTcpPort = 502;

struct Endpoint {
    Framing framing = Framing::ModbusTcp;
    std::string host; // a name or an address; an IPv6 address without its brackets
    std::uint16_t port = kModbusTcpPort;

    bool operator==(const Endpoint&) const = default;
};

// Whether the text is meant as a gateway URL: it starts with tcp:// or rtu+tcp:// (any
// case). Such a text is never a device path, malformed or not.
bool isGatewayUrl(std::string_view text);

// For a URL of another scheme (http://gw), which no one could open as a device either, what to
// say; empty for anything else.
std::string otherSchemeError(std::string_view text);

struct ParsedEndpoint {
    std::optional<Endpoint> endpoint; // none on error
    std::string error;                // why not, for the operator, after the URL
};

// tcp://HOST[:PORT] (port 502 by default) or rtu+tcp://HOST:PORT; HOST a name, an IPv4
// address or an IPv6 address in brackets ([::1]). Nothing may follow the port. A listener
// may take port 0: any free port.
ParsedEndpoint parseEndpoint(std::string_view url, bool anyPort = false);

// The URL again, as parseEndpoint reads it.
std::string formatEndpoint(const Endpoint& endpoint);

} // namespace transport
