#include "httpside.h"

#include <QFile>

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
    side->server_ = Server::start(config.address, side->board_, std::move(assets), error);
    return side->server_ ? std::move(side) : nullptr;
}

std::string HttpSide::url() const {
    ListenAddress shown = config_.address;
    shown.port = server_->port();
    return "http://" + hostPort(shown) + "/";
}

} // namespace logger::http
