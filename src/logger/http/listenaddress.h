#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace logger::http {

// Where the HTTP side listens: a numeric IPv4 or IPv6 address and a port (0: any free one).
struct ListenAddress {
    std::string host; // "0.0.0.0" for ":PORT", every IPv4 interface
    bool ipv6 = false;
    int port = 0;
};

// "127.0.0.1:9480", "[::1]:9480", ":9480" (every IPv4 interface), "[::]:9480". Host names
// are refused: the address to listen on is the operator's explicit choice.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

// "127.0.0.1:9480", "[::1]:9480": the form an operator pastes into a browser.
std::string hostPort(const ListenAddress& address);

} // namespace logger::http
