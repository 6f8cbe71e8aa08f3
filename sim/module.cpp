#include "sim/module.h"

#include "modbus/rtutiming.h"
#include "modbus/rx4480k.h"

#include <algorithm>

namespace sim {

Module::Module(Readings readings, std::uint8_t station) : readings_(readings), station_(station) {}

Bytes Module::answer(std::span<const std::uint8_t> request, double seconds) const {
    const auto read = modbus::parseRequest(request);
    if (!read) {
        return {};
    }
    if (std::ranges::equal(request, rx4480k::kAddressQuery)) {
        const rx4480k::AddressReply reply = rx4480k::addressReply(station_);
        return Bytes(reply.begin(), reply.end());
    }
    if (read->station != station_) {
        return {};
    }
    if (read->function != modbus::kReadHoldingRegisters &&
        read->function != modbus::kReadInputRegisters) {
        return exceptionReply(station_, read->function, kIllegalFunction);
    }
    if (read->count < 1 || read->count > modbus::kMaxReadCount) {
        return exceptionReply(station_, read->function, kIllegalDataValue);
    }
    return readRegisters(read->function, read->start, read->count, seconds);
}

Bytes Module::readRegisters(std::uint8_t function, std::uint16_t start, std::uint16_t count,
                            double seconds) const {
    Bytes reply{station_, function, static_cast<std::uint8_t>(2 * count)};
    const std::int64_t first = rx4480k::firstReading(start);
    for (std::int64_t r = 0; r < count; ++r) {
        const std::uint16_t v = readings_.value(first + r, seconds);
        reply.push_back(static_cast<std::uint8_t>(v >> 8));
        reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return modbus::withCrc(reply);
}

Bytes exceptionReply(std::uint8_t station, std::uint8_t function, std::uint8_t code) {
    return modbus::withCrc(
        Bytes{station, static_cast<std::uint8_t>(function | modbus::kExceptionBit), code});
}

std::chrono::nanoseconds characterTime(int baud) {
    // Cut to whole nanoseconds: bytes paced by it never fall behind the line's own time.
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(modbus::lineTicks<std::nano>(1, modbus::characterBits(), baud)));
}

std::chrono::nanoseconds frameSilence(int baud) {
    return modbus::frameSilence<std::chrono::nanoseconds>(modbus::characterBits(), baud);
}

std::chrono::nanoseconds silenceGap(int baud) {
    return modbus::burstEndSilence<std::chrono::nanoseconds>(modbus::characterBits(), baud);
}

std::vector<modbus::Frame> RequestCutter::feed(std::span<const std::uint8_t> bytes,
                                               std::chrono::nanoseconds now) {
    if (!buffer_.empty() && now - last_ > gap_) {
        buffer_.clear();
    }
    if (!bytes.empty()) {
        last_ = now;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());

    std::vector<modbus::Frame> requests;
    std::size_t at = 0;
    while (buffer_.size() - at >= modbus::kRequestLength) {
        const auto window =
            std::span<const std::uint8_t>(buffer_).subspan(at, modbus::kRequestLength);
        if (modbus::hasValidCrc(window)) {
            modbus::Frame request{};
            std::copy(window.begin(), window.end(), request.begin());
            requests.push_back(request);
            at += modbus::kRequestLength;
        } else {
            ++at;
        }
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return requests;
}

std::vector<Answer> StreamHandler::feed(std::span<const std::uint8_t> bytes,
                                        std::chrono::nanoseconds now, double seconds) {
    std::vector<Answer> answers;
    for (const modbus::Frame& request : cutter_.feed(bytes, now)) {
        for (std::size_t m = 0; m < modules_.size(); ++m) {
            Bytes reply = modules_[m].answer(request, seconds);
            if (!reply.empty()) {
                answers.push_back({m, std::move(reply)});
                break;
            }
        }
    }
    return answers;
}

} // namespace sim
