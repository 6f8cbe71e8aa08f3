/*
 * Answers Modbus requests from TCP clients in one poll loop that watches the signal pipe, the
 * listener and the connected clients. Received bytes take the RTU or the Modbus TCP path, replies
 * are cut into chunks with due times, and chunks leave in queue order once due. Each client has
 * its own modules, reader state and queue, while fault settings, answer counts and the clock's
 * start are shared. One index names a station, its module, its faults and its count, so all of
 * them must keep the order of options.stations.
 */
#include "sim/tcpserver.h"

#include "modbus/hex.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

using namespace std::chrono;

std::vector<Module> modulesOf(const Options& options) {
    std::vector<Module> modules;
    for (std::size_t k = 0; k < options.stations.size(); ++k) {
        modules.emplace_back(Readings(seedOf(options, k)), options.stations[k]);
    }
    return modules;
}

namespace {

std::uint16_t boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    const auto port = address.ss_family == AF_INET6
                          ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                          : reinterpret_cast<const sockaddr_in*>(&address)->sin_port;
    return ntohs(port);
}

// Tries one address: the descriptor, or -1 with the reason in `error`. The chain stops at the
// first call that fails, so errno is still that call's.
int listeningSocket(const addrinfo& info, std::string& error) {
    const int fd =
        socket(info.ai_family, info.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, info.ai_protocol);
    const int on = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, info.ai_addr, info.ai_addrlen) != 0 || listen(fd, 16) != 0) {
        // Taken before close(), which may overwrite errno.
        error = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

} // namespace

// Takes the first resolved address that can be listened on. When none can, the reason given is
// that of the last one tried.
std::optional<Listener> listenOn(const transport::Endpoint& endpoint, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (const int failed = getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found)) {
        error =
            "cannot listen on " + transport::formatEndpoint(endpoint) + ": " + gai_strerror(failed);
        return std::nullopt;
    }
    std::string why = "no address";
    int fd = -1;
    for (const addrinfo* info = found; info != nullptr && fd < 0; info = info->ai_next) {
        fd = listeningSocket(*info, why);
    }
    freeaddrinfo(found);
    if (fd < 0) {
        error = "cannot listen on " + transport::formatEndpoint(endpoint) + ": " + why;
        return std::nullopt;
    }
    Listener listener{fd, endpoint};
    // A requested port 0 gets its real number only in bind(), so the socket is asked for it.
    listener.endpoint.port = boundPort(fd);
    return listener;
}

// Options and signals are kept by reference and must outlive this object. The listener's
// descriptor passes to it and is closed in the destructor.
TcpSimulator::TcpSimulator(const Options& options, int baud, Listener listener, SelfPipe& signals)
    : options_(options), baud_(baud), listener_(std::move(listener)), signals_(signals),
      start_(steady_clock::now()) {
    for (const std::uint8_t station : options.stations) {
        faults_.push_back(faultsOf(options, station));
    }
    answered_.resize(faults_.size());
}

TcpSimulator::~TcpSimulator() {
    for (const auto& client : clients_) {
        close(client->fd);
    }
    close(listener_.fd);
}

// Time until the earliest chunk is due, or none when nothing is queued, which lets ppoll() sleep
// without limit. Looking at each queue's front is enough, since a chunk waits for those before it.
// An overdue chunk counts as 0: with fronts due in 5 ms and 2 ms ago, the result is 0.
std::optional<nanoseconds> TcpSimulator::wait() const {
    std::optional<nanoseconds> soonest;
    const nanoseconds t = now();
    for (const auto& client : clients_) {
        if (!client->out.empty()) {
            const nanoseconds left = std::max(client->out.front().due - t, nanoseconds(0));
            soonest = soonest ? std::min(*soonest, left) : left;
        }
    }
    return soonest;
}

int TcpSimulator::run() {
    for (;;) {
        // Two fixed entries come first, so client k sits at fds[k + 2].
        std::vector<pollfd> fds = {{signals_.fd(), POLLIN, 0}, {listener_.fd, POLLIN, 0}};
        const nanoseconds t = now();
        for (const auto& client : clients_) {
            // POLLOUT is asked for only when a chunk is due; an idle socket is nearly always
            // writable and would make the loop spin.
            const bool due = !client->out.empty() && client->out.front().due <= t;
            fds.push_back({client->fd, static_cast<short>(POLLIN | (due ? POLLOUT : 0)), 0});
        }
        const std::optional<nanoseconds> left = wait();
        timespec timeout{};
        if (left) {
            // Splits the wait into whole seconds and the rest: 1.5 s gives tv_sec 1 and tv_nsec
            // 500000000.
            timeout.tv_sec = static_cast<time_t>(duration_cast<seconds>(*left).count());
            timeout.tv_nsec = static_cast<long>((*left % 1s).count());
        }
        if (ppoll(fds.data(), fds.size(), left ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::cerr << "rx4480k-sim: poll: " << std::strerror(errno) << '\n';
            return -1;
        }
        // A signal ends the run before any client is served, so chunks still queued are not sent.
        if ((fds[0].revents & POLLIN) != 0) {
            return signals_.next();
        }
        // From the last, so that dropping one leaves the indices before it alone.
        for (std::size_t k = clients_.size(); k-- > 0;) {
            // Hang-ups and errors also go to receive(), where recv() reports them. transmit()
            // follows in the same pass, so a reply due at once need not wait for another poll.
            const short events = fds[k + 2].revents;
            const bool alive =
                ((events & (POLLIN | POLLHUP | POLLERR)) == 0 || receive(*clients_[k])) &&
                transmit(*clients_[k]);
            if (!alive) {
                drop(k);
            }
        }
        // Accepted last: a client added before the loop above would have no entry in this pass's
        // fds.
        if ((fds[1].revents & POLLIN) != 0) {
            accept();
        }
    }
}

void TcpSimulator::accept() {
    const int fd = accept4(listener_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return; // gone before we took it, or out of descriptors: the next one may do
    }
    const int on = 1;
    // Chunks are small and timed; without this the kernel could hold one back to merge it with the
    // next.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto client =
        std::make_unique<Client>(Client{fd,
                                        StreamHandler(modulesOf(options_), silenceGap(baud_)),
                                        transport::MbapReader(),
                                        {},
                                        {}});
    client->reader.awaitEvery();
    clients_.push_back(std::move(client));
    if (options_.verbose) {
        std::cout << "-- client connected" << std::endl;
    }
}

// Client does not close its descriptor itself, so that must happen before the erase.
void TcpSimulator::drop(std::size_t index) {
    close(clients_[index]->fd);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    if (options_.verbose) {
        std::cout << "-- client gone" << std::endl;
    }
}

// Seconds since the simulator started, not since the client connected, so all clients share one
// time line. Frozen readings stay at time 0.
double TcpSimulator::readingsAt() const {
    return options_.frozen ? 0.0 : duration<double>(now()).count();
}

// False once the client has gone or broke the framing.
bool TcpSimulator::receive(Client& client) {
    std::uint8_t buffer[512];
    for (;;) {
        const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
        // Nothing more to read for now. Bytes that remain or arrive later make the next poll
        // report the socket again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        // 0 means the client closed its side; replies still queued for it go with the connection.
        if (n <= 0) {
            return false;
        }
        const auto bytes = std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n));
        if (options_.verbose) {
            std::cout << "<-" << modbus::hexPrecededByBlanks(bytes) << std::endl;
        }
        if (listener_.endpoint.framing == transport::Framing::RtuOverTcp) {
            answerRtu(client, bytes);
        } else {
            answerMbap(client, bytes);
            // answerMbap() returns nothing, so feeding no bytes asks the reader whether it is in
            // error.
            if (client.reader.feed({}).error.size() > 0) {
                return false;
            }
        }
    }
}

void TcpSimulator::answerRtu(Client& client, std::span<const std::uint8_t> bytes) {
    for (Answer& answer : client.handler.feed(bytes, now(), readingsAt())) {
        const ReplyFaults& faults = faults_[answer.module];
        // The count passed is that of earlier answers by this module to any client, 0 for the
        // first; it rises even if the reply is then altered or never sent.
        queue(client, busyOrNot(std::move(answer.reply), faults, answered_[answer.module]++),
              faults);
    }
}

void TcpSimulator::answerMbap(Client& client, std::span<const std::uint8_t> bytes) {
    const transport::MbapReader::Result result = client.reader.feed(bytes);
    if (!result.error.empty()) {
        std::cerr << "rx4480k-sim: a client broke the Modbus TCP framing (" << result.error
                  << "); closing its connection\n";
        return;
    }
    for (const transport::MbapFrame& request : result.frames) {
        answerOne(client, request);
    }
}

// Offers the request to the modules in station order. An empty reply passes it on to the next one,
// and the first reply that is not empty ends the search.
void TcpSimulator::answerOne(Client& client, const transport::MbapFrame& request) {
    const std::vector<Module>& modules = client.handler.modules();
    for (std::size_t m = 0; m < modules.size(); ++m) {
        Bytes reply = modules[m].answer(request.rtu, readingsAt());
        if (reply.empty()) {
            continue;
        }
        const ReplyFaults& faults = faults_[m];
        reply = busyOrNot(std::move(reply), faults, answered_[m]++);
        // Such a reply is dropped here but has already been counted.
        if (!faults.badCrc) {
            queue(client, *transport::toMbap(reply, request.transaction), faults);
        }
        return;
    }
    // No module of that unit: a gateway says so itself, at once.
    const auto read = modbus::parseRequest(request.rtu);
    // Without a configured exception, or when the request does not parse, the client hears
    // nothing.
    if (options_.gatewayException && read) {
        const Bytes refusal =
            exceptionReply(read->station, read->function, *options_.gatewayException);
        // Default faults, because no station's settings belong to this refusal. It still goes out
        // behind chunks already queued.
        queue(client, *transport::toMbap(refusal, request.transaction), ReplyFaults{});
    }
}

void TcpSimulator::queue(Client& client, Bytes reply, const ReplyFaults& faults) {
    ReplyFaults applied = faults;
    // The CRC is judged before a reply becomes Modbus TCP.
    applied.badCrc = applied.badCrc && listener_.endpoint.framing == transport::Framing::RtuOverTcp;
    // lineFree tells replyStart() how far this client's line is already taken, so that replies to
    // quick requests follow one another.
    auto chunks = scheduleReply(std::move(reply), applied, baud_,
                                replyStart(applied, baud_, now(), client.lineFree));
    for (Chunk& chunk : chunks) {
        // Keeps the latest due time queued so far: from 40 ms, chunks due at 55 and 70 ms move it
        // to 70.
        client.lineFree = std::max(client.lineFree, chunk.due);
        client.out.push_back(std::move(chunk));
    }
}

// Sends the chunks that are due; false only when the connection has failed, upon which run() drops
// the client.
bool TcpSimulator::transmit(Client& client) {
    const nanoseconds t = now();
    while (!client.out.empty() && client.out.front().due <= t) {
        Bytes& front = client.out.front().bytes;
        // MSG_NOSIGNAL turns a write to a closed connection into an error here; otherwise SIGPIPE
        // could end the process.
        const ssize_t n = send(client.fd, front.data(), front.size(), MSG_NOSIGNAL);
        if (n < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        if (options_.verbose) {
            std::cout << "->"
                      << modbus::hexPrecededByBlanks(std::span<const std::uint8_t>(
                             front.data(), static_cast<std::size_t>(n)))
                      << std::endl;
        }
        // The socket may take only part: if 5 of 8 bytes went, 3 stay at the front, still due, and
        // the next poll asks for POLLOUT.
        front.erase(front.begin(), front.begin() + n);
        if (!front.empty()) {
            return true;
        }
        client.out.pop_front();
    }
    return true;
}

} // namespace sim
