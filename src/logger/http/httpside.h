#pragma once

#include "board.h"
#include "listenaddress.h"
#include "server.h"
#include "sink.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace logger::http {

// Fills the history rings of the lines' boards from the end of a JSON Lines file the logger
// wrote, each record into its line's board by name: at most the text that full rings of their
// stations take, so that a long file costs no more. Lines that are no record (a cut-off last
// line, a hand edit) are passed over. How many records the rings then hold. Before the first
// record is taken, from the thread that takes them.
std::size_t recallJsonLines(const std::string& path, const std::vector<Board*>& boards,
                            std::size_t capacity);

// The HTTP side as one of the logger's outputs: it takes every record into the board, which
// the server's threads answer from.
class HttpSide : public Sink {
public:
    struct Config {
        ListenAddress address;
        std::vector<Board::Config> boards; // one a line, in the order of Record::line
        std::string chartPath;             // Chart.js as Debian installs it
        std::string recallFrom;            // the JSON Lines file of earlier runs, if any
    };

    // None when the address cannot be listened on; the reason in `error`. A missing chart
    // library is only told in `warning`: the page then shows readings without charts. The
    // history begins with the latest records of `recallFrom`, as far as the rings hold them.
    static std::unique_ptr<HttpSide> start(const Config& config, std::string& error,
                                           std::string& warning);

    bool take(const Record& record) override {
        if (const auto at = static_cast<std::size_t>(record.line); at < boards_.size()) {
            boards_[at]->take(record);
        }
        return true;
    }
    bool finish(Deadline) override { return true; }
    const std::string& error() const override { return error_; }

    void sweepEnded(int line, std::uint64_t sweeps, std::uint64_t overruns,
                    std::chrono::microseconds sweepTime) {
        boards_.at(static_cast<std::size_t>(line))->sweepEnded(sweeps, overruns, sweepTime);
    }
    // "http://127.0.0.1:9480/", with the port actually bound.
    std::string url() const;
    // The records of earlier runs the history began with.
    std::size_t recalled() const { return recalled_; }

private:
    explicit HttpSide(const Config& config);

    Config config_;
    std::vector<std::unique_ptr<Board>> boards_;
    std::unique_ptr<Server> server_; // after the board: it stops first
    std::string error_;
    std::size_t recalled_ = 0;
};

} // namespace logger::http
