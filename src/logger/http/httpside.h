#pragma once

#include "board.h"
#include "listenaddress.h"
#include "server.h"
#include "sink.h"

#include <chrono>
#include <memory>
#include <string>

namespace logger::http {

// The HTTP side as one of the logger's outputs: it takes every record into the board, which
// the server's threads answer from.
class HttpSide : public Sink {
public:
    struct Config {
        ListenAddress address;
        Board::Config board;
        std::string chartPath; // Chart.js as Debian installs it
    };

    // None when the address cannot be listened on; the reason in `error`. A missing chart
    // library is only told in `warning`: the page then shows readings without charts.
    static std::unique_ptr<HttpSide> start(const Config& config, std::string& error,
                                           std::string& warning);

    bool take(const Record& record) override {
        board_.take(record);
        return true;
    }
    bool finish() override { return true; }
    const std::string& error() const override { return error_; }

    void sweepEnded(std::uint64_t sweeps, std::uint64_t overruns,
                    std::chrono::microseconds sweepTime) {
        board_.sweepEnded(sweeps, overruns, sweepTime);
    }
    // "http://127.0.0.1:9480/", with the port actually bound.
    std::string url() const;

private:
    explicit HttpSide(const Config& config) : config_(config), board_(config.board) {}

    Config config_;
    Board board_;
    std::unique_ptr<Server> server_; // after the board: it stops first
    std::string error_;
};

} // namespace logger::http
