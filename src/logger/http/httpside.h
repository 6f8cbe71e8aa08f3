#pragma once

#include "logger/http/board.h"
#include "logger/http/listenaddress.h"
#include "logger/http/server.h"
#include "logger/sink.h"

#include <chrono>
#include <ios>
#include <memory>
#include <string>
#include <vector>

namespace logger::http {

// What a refill found: the records it took, and the lines that hold none.
struct Recalled {
    std::size_t records = 0;
    std::size_t unusable = 0;
};

// Fills the history of the lines' boards from the end of a JSON Lines file, as the logger, jq
// or any JSON writer left it, each record into its line's board by name: at most the text of
// `sweeps` records of each station (512 bytes a record), and at most kRecallBytes, so that a
// long file costs no more. Records of other lines or stations are passed over; lines that hold
// no record (a cut-off last line, a hand edit) are counted. Before the first record is taken,
// from the thread that takes them.
inline constexpr std::streamoff kRecallBytes = 64 << 20;
Recalled recallJsonLines(const std::string& path, const std::vector<Board*>& boards,
                         std::size_t sweeps);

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

    std::string name() const override { return "HTTP"; }
    bool take(const Record& record) override {
        if (const auto at = static_cast<std::size_t>(record.line); at < boards_.size()) {
            boards_[at]->take(record);
        }
        return true;
    }
    bool finish(Deadline) override { return true; }
    const std::string& error() const override { return error_; }

    void sweepEnded(const SweepEnd& end) override {
        boards_.at(static_cast<std::size_t>(end.line))
            ->sweepEnded(end.sweeps, end.overruns, end.took);
    }
    // "http://127.0.0.1:9480/", with the port actually bound.
    std::string url() const;
    // What the history began with from earlier runs.
    const Recalled& recalled() const { return recalled_; }

private:
    explicit HttpSide(const Config& config);

    Config config_;
    std::vector<std::unique_ptr<Board>> boards_;
    std::unique_ptr<Server> server_; // after the board: it stops first
    std::string error_;
    Recalled recalled_;
};

} // namespace logger::http
