#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace logger::http {

// Where the HTTP side listens: a numeric IPv4 or IPv6 address and a port (0: any free one).
struct ListenAddress {
    std::string host; // "0.0.0.0" for ":PORT"
    bool ipv6 = false;
    int port = 0;
    bool everyInterface = false; // ":PORT": IPv6's too, where the system has IPv6
};

// "127.0.0.1:9480", "[::1]:9480", ":9480" (every interface, IPv4 and IPv6), "[::]:9480" (IPv6
// only). Host names are refused: the address to listen on is the operator's explicit choice.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

// "127.0.0.1:9480", "[::1]:9480": the form an operator pastes into a browser.
std::string hostPort(const ListenAddress& address);

} // namespace logger::http
