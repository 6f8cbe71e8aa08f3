#pragma once

#include "logger/http/board.h"
#include "logger/http/listenaddress.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct MHD_Daemon;

namespace logger::http {

// The page's files, loaded once at the start.
struct Assets {
    std::string index;
    std::string script;
    std::string style;
    std::string chart; // Chart.js; empty when it is missing: the page then has no charts
};

// What one server may hold at most.
struct ServerLimits {
    unsigned connections = 256;
    unsigned connectionsPerAddress = 64;         // so that one client cannot take them all
    std::size_t memoryPerConnection = 32 * 1024; // headers beyond it get 431
    unsigned idleSeconds = 15;
    unsigned threads = 2;
};

// The read-only HTTP side on libmicrohttpd's own threads: /metrics, the page at / and its JSON
// at /api/live and /api/history. Every answer comes from the board; the bus is never touched.
// Bounded against careless and hostile clients: connections, memory per connection (headers
// beyond it get 431), idle time.
class Server {
public:
    // None on error, the reason in `error` (address in use, no such address).
    static std::unique_ptr<Server> start(const ListenAddress& address, const Board& board,
                                         Assets assets, std::string& error,
                                         const ServerLimits& limits = {});
    // One board a line, in the order the lines were named; /api/history takes line=NAME.
    static std::unique_ptr<Server> start(const ListenAddress& address,
                                         std::vector<const Board*> boards, Assets assets,
                                         std::string& error, const ServerLimits& limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The bound port: the asked one, or the free one picked for port 0.
    int port() const { return port_; }

    struct Reply {
        unsigned status = 200;
        std::string type = "text/plain; charset=utf-8";
        std::string body;
        bool cache = false; // a static file the browser may keep for a while
    };
    // The answer to a GET of `path` with `query` (name to value, already decoded).
    Reply answer(std::string_view path, const std::map<std::string, std::string>& query) const;

private:
    Server(std::vector<const Board*> boards, Assets assets)
        : boards_(std::move(boards)), assets_(std::move(assets)) {}

    const std::vector<const Board*> boards_;
    const Assets assets_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
};

} // namespace logger::http
