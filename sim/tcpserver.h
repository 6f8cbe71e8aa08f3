#pragma once

#include "signals/selfpipe.h"
#include "sim/faults.h"
#include "sim/module.h"
#include "sim/simoptions.h"
#include "transport/endpoint.h"
#include "transport/mbap.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The modules the options describe, each station with its own readings.
std::vector<Module> modulesOf(const Options& options);

// A listening socket and the URL it serves, its port as bound (port 0 takes a free one).
struct Listener {
    int fd = -1;
    transport::Endpoint endpoint;
};

// Binds and listens; none, with the reason in `error`.
std::optional<Listener> listenOn(const transport::Endpoint& endpoint, std::string& error);

// The modules behind a gateway: every client that connects reaches all of them, with RTU
// frames unchanged (rtu+tcp) or as Modbus TCP (tcp), each client on its own line. Faults as
// on the pty; over Modbus TCP a bad CRC is a reply the gateway drops.
class TcpSimulator {
public:
    TcpSimulator(const Options& options, int baud, Listener listener, SelfPipe& signals);
    ~TcpSimulator();

    // Runs until a signal arrives; the signal's number, or -1 on an error.
    int run();

private:
    struct Client {
        int fd = -1;
        StreamHandler handler;
        transport::MbapReader reader;
        std::deque<Chunk> out;
        std::chrono::nanoseconds lineFree{};
    };

    std::chrono::nanoseconds now() const { return std::chrono::steady_clock::now() - start_; }
    std::optional<std::chrono::nanoseconds> wait() const;
    void accept();
    bool receive(Client& client);
    void answerRtu(Client& client, std::span<const std::uint8_t> bytes);
    void answerMbap(Client& client, std::span<const std::uint8_t> bytes);
    void answerOne(Client& client, const transport::MbapFrame& request);
    void queue(Client& client, Bytes reply, const ReplyFaults& faults);
    bool transmit(Client& client);
    void drop(std::size_t index);
    double readingsAt() const;

    const Options& options_;
    int baud_;
    Listener listener_;
    SelfPipe& signals_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<ReplyFaults> faults_;     // by module
    std::vector<std::uint64_t> answered_; // requests each module answered, for --busy
    std::chrono::steady_clock::time_point start_;
};

} // namespace sim
