/*
 * Runs one short job on the line and then ends the application: either a single address query or a
 * scan of the listed stations. start() sends the first request, and from then on each finished
 * signal of the master leads to onExchange, which prints the result and has next() send the
 * following request, so one request is out at a time. index_ marks the station being asked and
 * answered_ counts those that replied.
 */
#include "logger/oneshot.h"

#include "modbus/hex.h"
#include "modbus/rx4480k.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>

namespace logger {

namespace {

constexpr int kFailed = 1;

// "FA 25 01 01 E1 67".
std::string hexText(const acquisition::Bytes& bytes) {
    std::string text = modbus::hexFollowedByBlanks(bytes);
    // The helper leaves a blank after the last byte too; pop_back() on an empty string would be
    // undefined.
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

std::string msText(std::chrono::microseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(time.count()) / 1000.0);
    return text;
}

} // namespace

OneShot::OneShot(acquisition::LineMaster& master, const Options& options)
    : master_(master), options_(options) {
    connect(&master_, &acquisition::LineMaster::finished, this, &OneShot::onExchange);
}

void OneShot::start() {
    if (options_.queryAddress) {
        // The reply length is fixed, so the callback ignores the bytes it is handed.
        master_.send(
            acquisition::Bytes(rx4480k::kAddressQuery.begin(), rx4480k::kAddressQuery.end()),
            [](std::span<const std::uint8_t>) { return rx4480k::kAddressReplyLength; });
    } else {
        next();
    }
}

void OneShot::next() {
    if (index_ == options_.scan.size()) {
        std::cout << answered_ << " of " << options_.scan.size() << " stations answered"
                  << std::endl;
        // A scan that reaches its end exits with 0, even when no station answered.
        QCoreApplication::exit(0);
        return;
    }
    master_.sendRead(request(options_.scan[index_]));
}

modbus::RegisterRead OneShot::request(int station) const {
    // One register is enough to provoke a reply. The casts keep only the low bits, so station 257
    // would be asked as 1.
    return {static_cast<std::uint8_t>(station), static_cast<std::uint8_t>(options_.function),
            static_cast<std::uint16_t>(options_.start), 1};
}

void OneShot::onExchange(const acquisition::Exchange& exchange) {
    if (exchange.writeFailed) {
        std::cerr << "rx4480k-log: cannot write to the port\n";
        QCoreApplication::exit(kFailed);
        return;
    }
    if (options_.queryAddress) {
        onAddressReply(exchange);
        return;
    }
    // Moves on before next() runs, which would otherwise ask the same station again.
    const int station = options_.scan[index_++];
    const acquisition::ReadReply& reply = exchange.verdict;
    // Any status but a timeout counts as an answer, a Modbus exception included; silent stations
    // print nothing.
    if (reply.status != acquisition::Status::Timeout) {
        ++answered_;
        std::cout << "station " << station << ": " << acquisition::statusName(reply.status);
        if (reply.status == acquisition::Status::Exception) {
            std::cout << " " << int{reply.exceptionCode};
        }
        std::cout << ", " << msText(exchange.responseTime) << std::endl;
    }
    next();
}

void OneShot::onAddressReply(const acquisition::Exchange& exchange) {
    const auto station = rx4480k::addressReplyStation(exchange.reply);
    if (station) {
        std::cout << "address " << int{*station} << " (" << hexText(exchange.reply) << ", "
                  << msText(exchange.responseTime) << ")" << std::endl;
    } else if (exchange.reply.empty()) {
        std::cout << "no answer" << std::endl;
    } else {
        std::cout << "unexpected answer " << hexText(exchange.reply) << std::endl;
    }
    // Unlike a scan, the query fails when no station address could be read from the reply.
    QCoreApplication::exit(station ? 0 : kFailed);
}

} // namespace logger
