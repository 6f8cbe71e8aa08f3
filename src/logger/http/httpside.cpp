#include "httpside.h"

#include "rows.h"

#include <QFile>

#include <algorithm>

#include <fstream>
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

Recalled recallJsonLines(const std::string& path, Board& board, const std::vector<int>& stations,
                         std::size_t sweeps) {
    constexpr std::streamoff kLongestLine = 512;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    const std::streamoff wanted =
        static_cast<std::streamoff>(std::min<std::size_t>(sweeps, kRecallBytes) * stations.size()) *
        kLongestLine;
    const std::streamoff budget = std::min(wanted, kRecallBytes);
    in.seekg(size > budget ? size - budget : 0);
    std::string line;
    if (size > budget) {
        std::getline(in, line); // the rest of a line begun before
    }
    Recalled recalled;
    while (std::getline(in, line)) {
        if (const auto record = parseJsonLine(line)) {
            const bool ours =
                std::find(stations.begin(), stations.end(), record->station) != stations.end();
            board.remember(*record);
            recalled.records += ours ? 1 : 0;
        } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
            ++recalled.unusable;
        }
    }
    return recalled;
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
    if (!config.recallFrom.empty()) {
        const auto step =
            std::max<std::chrono::milliseconds::rep>(config.board.interval.count(), 1);
        const auto sweeps =
            static_cast<std::size_t>((config.board.historySpan.count() + step - 1) / step);
        side->recalled_ =
            recallJsonLines(config.recallFrom, side->board_, config.board.stations, sweeps);
    }
    side->server_ = Server::start(config.address, side->board_, std::move(assets), error);
    return side->server_ ? std::move(side) : nullptr;
}

std::string HttpSide::url() const {
    ListenAddress shown = config_.address;
    shown.port = server_->port();
    return "http://" + hostPort(shown) + "/";
}

} // namespace logger::http
