/*
 * Answers HTTP requests from the boards through libmicrohttpd. Server::start() opens the listening
 * socket itself, hands it to the daemon and returns the server; the daemon's threads then call
 * onRequest(), which gathers the query, asks Server::answer() for a reply and queues it with
 * send(). The threads share the server object as const, and read each board through its snapshots
 * and history. The server keeps plain pointers to the boards, so they must outlive it.
 */
#include "logger/http/server.h"

#include "logger/http/metrics.h"
#include "text/number.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace logger::http {

using namespace std::chrono;

namespace {

constexpr int kMaxPoints = 5000;
constexpr milliseconds kDefaultRange = hours(6);

// A listening socket of our own, so that a refused bind says why.
int bound(const ListenAddress& address, bool v6only, int& boundPort, std::string& error) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (address.ipv6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(storage);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(address.port));
        // The result is not looked at, so the host must already be numeric, as
        // parseListenAddress() makes sure.
        inet_pton(AF_INET6, address.host.c_str(), &a.sin6_addr);
        size = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(storage);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(address.port));
        inet_pton(AF_INET, address.host.c_str(), &a.sin_addr);
        size = sizeof a;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    const int v6 = v6only ? 1 : 0;
    // The order matters: the options must be set before bind() to take effect on it, and
    // getsockname() comes last to tell the port the system picked when port 0 was asked for.
    // SO_REUSEADDR lets a restarted logger bind while old connections are still in TIME_WAIT.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (address.ipv6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6, sizeof v6) != 0) ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
        // errno is read before close(), which may change it.
        error = "cannot listen on " + hostPort(address) + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    boundPort = ntohs(address.ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                                   : reinterpret_cast<sockaddr_in&>(storage).sin_port);
    return fd;
}

// Every interface: one IPv6 socket that takes IPv4 too; IPv4 alone where the system has no
// IPv6 (a kernel without it, or disabled).
int listenOn(const ListenAddress& address, int& boundPort, std::string& error) {
    if (address.everyInterface) {
        ListenAddress both{"::", true, address.port};
        // The first attempt's reason is dropped, because the IPv4 attempt below reports its own if
        // it fails too.
        std::string ignored;
        if (const int fd = bound(both, false, boundPort, ignored); fd >= 0) {
            return fd;
        }
    }
    return bound(address, true, boundPort, error);
}

MHD_Result gatherArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& query = *static_cast<std::map<std::string, std::string>*>(cls);
    // At most 16 names are kept, which bounds the entries one request can add. Up to then a
    // repeated name keeps its last value, and a name without a value counts as empty.
    if (query.size() < 16 && key != nullptr) {
        query[key] = value == nullptr ? "" : value;
    }
    return MHD_YES;
}

MHD_Result send(MHD_Connection* connection, const Server::Reply& reply, bool allowHeader) {
    // MUST_COPY because the body belongs to a reply that may be gone before the daemon has sent
    // it.
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", reply.type.c_str());
    MHD_add_response_header(response, "Cache-Control", reply.cache ? "max-age=300" : "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'self'; frame-ancestors 'none'");
    if (allowHeader) {
        MHD_add_response_header(response, "Allow", "GET, HEAD");
    }
    const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
    // Gives up this function's reference; a queued response is kept alive by the daemon until it
    // is sent.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char*, size_t*, void**) {
    const auto& server = *static_cast<const Server*>(cls);
    // HEAD goes the same way as GET, and libmicrohttpd leaves the body out by itself.
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        return send(connection, {405, "text/plain; charset=utf-8", "read-only: GET or HEAD\n"},
                    true);
    }
    std::map<std::string, std::string> query;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, gatherArgument, &query);
    return send(connection, server.answer(url, query), false);
}

std::optional<long long> argument(const std::map<std::string, std::string>& query,
                                  const std::string& name, long long low, long long high,
                                  bool& bad) {
    const auto found = query.find(name);
    // A missing argument gives none and leaves bad alone; a malformed or out-of-range one gives
    // none and sets it. So the caller can read several arguments and check bad once, and
    // station=300 is refused where a missing points takes its default.
    if (found == query.end()) {
        return std::nullopt;
    }
    const auto n = numtext::wholeNumberIn<long long>(found->second, low, high);
    bad = bad || !n;
    return n;
}

// The board of the line asked for by name; the first (the only one of an unnamed line) when
// none is named.
const Board* lineBoard(const std::vector<const Board*>& boards,
                       const std::map<std::string, std::string>& query) {
    const auto asked = query.find("line");
    for (const Board* board : boards) {
        if (asked == query.end() || board->snapshot()->line == asked->second) {
            return board;
        }
    }
    return nullptr;
}

Server::Reply history(const std::vector<const Board*>& boards,
                      const std::map<std::string, std::string>& query) {
    const Board* line = lineBoard(boards, query);
    if (line == nullptr) {
        return {404, "text/plain; charset=utf-8", "no such line\n"};
    }
    const Board& board = *line;
    // A quarter of the range, so that sums and differences of two such times cannot overflow.
    const long long maxMs = std::numeric_limits<long long>::max() / 4;
    bool bad = false;
    const auto station = argument(query, "station", 1, 247, bad);
    const auto from = argument(query, "from", 0, maxMs, bad);
    const auto to = argument(query, "to", 0, maxMs, bad);
    const auto points = argument(query, "points", 2, kMaxPoints, bad);
    const auto means = argument(query, "mean", 0, 1, bad);
    if (bad || !station || (from && to && *from > *to)) {
        return {400, "text/plain; charset=utf-8",
                "expected station=1..247, optional from and to in Unix milliseconds "
                "(from <= to), points=2.." +
                    std::to_string(kMaxPoints) + " and mean=0 or 1\n"};
    }
    const StationHistory* ring = board.history().station(static_cast<int>(*station));
    if (ring == nullptr) {
        return {404, "text/plain; charset=utf-8", "no such station on this line\n"};
    }
    HistoryQuery q;
    q.toMs =
        to.value_or(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    // Counted back from the end asked for, not from now: to=30000000 alone gives from = 30000000 -
    // 21600000 = 8400000.
    q.fromMs = from.value_or(q.toMs - kDefaultRange.count());
    q.points = static_cast<int>(points.value_or(q.points));
    q.intervalMs = board.snapshot()->interval.count();
    q.means = means.value_or(0) == 1;
    return {200, "application/json", historyJson(static_cast<int>(*station), *ring, q)};
}

} // namespace

std::unique_ptr<Server> Server::start(const ListenAddress& address, const Board& board,
                                      Assets assets, std::string& error,
                                      const ServerLimits& limits) {
    return start(address, std::vector<const Board*>{&board}, std::move(assets), error, limits);
}

std::unique_ptr<Server> Server::start(const ListenAddress& address,
                                      std::vector<const Board*> boards, Assets assets,
                                      std::string& error, const ServerLimits& limits) {
    // Made before the socket, since the port is stored in it and the daemon gets its address as
    // the callback's argument.
    auto server = std::unique_ptr<Server>(new Server(std::move(boards), std::move(assets)));
    const int fd = listenOn(address, server->port_, error);
    if (fd < 0) {
        return nullptr;
    }
    // The port argument is 0 because the socket is already bound. The options are variadic and not
    // converted, so each limit must have the type the library reads: size_t for the memory limit,
    // unsigned int for the others passed from limits.
    server->daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr, onRequest,
        server.get(), MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, limits.threads,
        MHD_OPTION_CONNECTION_LIMIT, limits.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        limits.connectionsPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        limits.memoryPerConnection, MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
    if (server->daemon_ == nullptr) {
        ::close(fd);
        error = "cannot start the HTTP server on " + hostPort(address);
        return nullptr;
    }
    return server;
}

Server::~Server() {
    // Null when start() failed before the daemon ran. Stopping waits for the daemon's threads, so
    // no request still reads the boards or assets when the members go.
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
    }
}

Server::Reply Server::answer(std::string_view path,
                             const std::map<std::string, std::string>& query) const {
    const auto now = system_clock::now();
    if (path == "/metrics" || path == "/api/live") {
        Snapshots lines;
        for (const Board* board : boards_) {
            // The shared pointers keep these snapshots alive until the text is built, even if a
            // board moves on to a newer one.
            lines.push_back(board->snapshot());
        }
        return path == "/metrics"
                   ? Reply{200, "text/plain; version=0.0.4; charset=utf-8", metricsText(lines, now)}
                   : Reply{200, "application/json", liveJson(lines, now)};
    }
    if (path == "/api/history") {
        return history(boards_, query);
    }
    struct File {
        std::string_view path;
        const std::string& body;
        std::string_view type;
    };
    for (const File& file : {File{"/", assets_.index, "text/html; charset=utf-8"},
                             File{"/app.js", assets_.script, "text/javascript; charset=utf-8"},
                             File{"/style.css", assets_.style, "text/css; charset=utf-8"},
                             File{"/chart.js", assets_.chart, "text/javascript; charset=utf-8"}}) {
        // An asset that could not be read is empty and gives 404. Files other than the page may be
        // cached for 300 seconds; the page itself is no-store.
        if (path == file.path && !file.body.empty()) {
            return {200, std::string(file.type), file.body, file.path != "/"};
        }
    }
    return {404, "text/plain; charset=utf-8", "not found\n"};
}

} // namespace logger::http
