#include "httpside.h"

#include "rows.h"

#include <QFile>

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

std::size_t recallJsonLines(const std::string& path, const std::vector<Board*>& boards,
                            std::size_t capacity) {
    constexpr std::streamoff kLongestLine = 512;
    std::size_t stations = 0;
    for (const Board* board : boards) {
        stations += board->snapshot()->stations.size();
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    const auto budget = static_cast<std::streamoff>(capacity * stations) * kLongestLine;
    in.seekg(size > budget ? size - budget : 0);
    std::string line;
    if (size > budget) {
        std::getline(in, line); // the rest of a line begun before
    }
    std::map<std::string, Board*, std::less<>> byName;
    for (Board* board : boards) {
        byName.emplace(board->snapshot()->line, board);
    }
    std::string name;
    while (std::getline(in, line)) {
        // A record of another line, or of a logger that named none, is no line's here.
        const auto record = parseJsonLine(line, &name);
        const auto board = record ? byName.find(name) : byName.end();
        if (board != byName.end()) {
            board->second->remember(*record);
        }
    }
    std::size_t kept = 0;
    for (const Board* board : boards) {
        for (const auto& state : board->snapshot()->stations) {
            for (const auto& piece : board->history().station(state->station)->pieces()) {
                kept += static_cast<std::size_t>(piece.end - piece.begin);
            }
        }
    }
    return kept;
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
        side->recalled_ =
            recallJsonLines(config.recallFrom, boards, config.boards.front().historySize);
    }
    side->server_ =
        Server::start(config.address, {boards.begin(), boards.end()}, std::move(assets), error);
    return side->server_ ? std::move(side) : nullptr;
}

std::string HttpSide::url() const {
    ListenAddress shown = config_.address;
    shown.port = server_->port();
    return "http://" + hostPort(shown) + "/";
}

} // namespace logger::http
