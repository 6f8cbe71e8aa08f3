/*
 * Builds the HTTP output and fills its history from earlier runs. The page's own files come from
 * the Qt resources and the chart library from the file system, then one board is made for each
 * configured line, in the configured order that take() indexes by. The recall runs before the
 * server starts, so the first request already finds the refilled history. If the server cannot
 * start, the half-built object is dropped and the caller gets null.
 */
#include "logger/http/httpside.h"

#include "logger/rows.h"

#include <QFile>

#include <algorithm>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace logger::http {

namespace {

std::string resource(const char* name) {
    QFile file(QString(":/rx4480k/web/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

} // namespace

Recalled recallJsonLines(const std::string& path, const std::vector<Board*>& boards,
                         std::size_t sweeps) {
    constexpr std::streamoff kLongestLine = 512;
    std::size_t stations = 0;
    for (const Board* board : boards) {
        stations += board->snapshot()->stations.size();
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    // The sweeps are capped before the multiplication, so that a huge count does not overflow the
    // product. With 360 sweeps and 10 stations this gives 360 * 10 * 512 = 1843200 bytes, below
    // the 64 MiB cap.
    const std::streamoff wanted =
        static_cast<std::streamoff>(std::min<std::size_t>(sweeps, kRecallBytes) * stations) *
        kLongestLine;
    const std::streamoff budget = std::min(wanted, kRecallBytes);
    in.seekg(size > budget ? size - budget : 0);
    std::string line;
    if (size > budget) {
        std::getline(in, line); // the rest of a line begun before
    }
    std::map<std::string, Board*, std::less<>> byName;
    for (Board* board : boards) {
        // emplace keeps the first board when two share a name.
        byName.emplace(board->snapshot()->line, board);
    }
    Recalled recalled;
    std::string name;
    while (std::getline(in, line)) {
        const auto record = parseJsonLine(line, &name);
        if (!record) {
            // Blank lines are skipped without being counted.
            recalled.unusable += line.find_first_not_of(" \t\r") != std::string::npos ? 1 : 0;
            continue;
        }
        // A record of another line, or of a logger that named none, is no line's here.
        const auto found = byName.find(name);
        if (found != byName.end() && found->second->history().station(record->station)) {
            found->second->remember(*record);
            ++recalled.records;
        }
    }
    return recalled;
}

HttpSide::HttpSide(const Config& config) : config_(config) {
    for (const Board::Config& line : config.boards) {
        boards_.push_back(std::make_unique<Board>(line));
    }
}

std::unique_ptr<HttpSide> HttpSide::start(const Config& config, std::string& error,
                                          std::string& warning) {
    Assets assets;
    assets.index = resource("index.html");
    assets.script = resource("app.js");
    assets.style = resource("style.css");
    assets.chart = fileText(config.chartPath);
    if (assets.chart.empty()) {
        warning = "cannot read " + config.chartPath +
                  " (Debian's libjs-chart.js): the page shows no charts";
    }
    auto side = std::unique_ptr<HttpSide>(new HttpSide(config));
    std::vector<Board*> boards;
    for (const auto& board : side->boards_) {
        boards.push_back(board.get());
    }
    if (!config.recallFrom.empty() && !boards.empty()) {
        std::size_t sweeps = 0;
        for (const Board::Config& line : config.boards) {
            // At least 1, since it divides below. The division rounds up: a span of 10000 at a
            // step of 3000 gives (10000 + 2999) / 3000 = 4 sweeps, and the line with the most
            // sweeps decides.
            const auto step = std::max<std::chrono::milliseconds::rep>(line.interval.count(), 1);
            sweeps = std::max(
                sweeps, static_cast<std::size_t>((line.historySpan.count() + step - 1) / step));
        }
        side->recalled_ = recallJsonLines(config.recallFrom, boards, sweeps);
    }
    side->server_ =
        Server::start(config.address, {boards.begin(), boards.end()}, std::move(assets), error);
    return side->server_ ? std::move(side) : nullptr;
}

std::string HttpSide::url() const {
    ListenAddress shown = config_.address;
    // The configured port may be 0 for any free one, so the bound one is shown.
    shown.port = server_->port();
    return "http://" + hostPort(shown) + "/";
}

} // namespace logger::http
