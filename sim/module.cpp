#include "module.h"

#include "crc16.h"

#include <algorithm>
#include <cmath>

namespace sim {

bool hasValidCrc(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) {
        return false;
    }
    const std::uint16_t crc = modbus::crc16(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

Bytes withCrc(Bytes bytes) {
    const std::uint16_t crc = modbus::crc16(bytes);
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return bytes;
}

Module::Module(Readings readings, std::uint8_t station) : readings_(readings), station_(station) {}

Bytes Module::answer(std::span<const std::uint8_t> request, double seconds) const {
    if (request.size() != kRequestLength || !hasValidCrc(request)) {
        return {};
    }
    if (std::equal(request.begin(), request.end(), kAddressQuery.begin())) {
        return withCrc({0xFA, 0x25, 0x01, station_});
    }
    if (request[0] != station_) {
        return {};
    }
    const std::uint8_t function = request[1];
    if (function != kReadHolding && function != kReadInput) {
        return exception(function, kIllegalFunction);
    }
    const auto start = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
    const auto count = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
    if (count < 1 || count > kMaxCount) {
        return exception(function, kIllegalDataValue);
    }
    return readRegisters(function, start, count, seconds);
}

Bytes Module::readRegisters(std::uint8_t function, std::uint16_t start, std::uint16_t count,
                            double seconds) const {
    Bytes reply{station_, function, static_cast<std::uint8_t>(2 * count)};
    // Start 0 and start 1 both begin at channel 1's temperature, as the tool reads them.
    const std::int64_t first = 2 * (std::int64_t{std::max<std::uint16_t>(start, 1)} - 1);
    for (std::int64_t r = 0; r < count; ++r) {
        const std::uint16_t v = readings_.value(first + r, seconds);
        reply.push_back(static_cast<std::uint8_t>(v >> 8));
        reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return withCrc(std::move(reply));
}

Bytes Module::exception(std::uint8_t function, std::uint8_t code) const {
    return withCrc({station_, static_cast<std::uint8_t>(function | 0x80), code});
}

std::chrono::nanoseconds silenceGap(int baud) {
    using namespace std::chrono;
    const nanoseconds floor = 50ms;
    if (baud <= 0) {
        return floor;
    }
    const auto chars = nanoseconds(static_cast<std::int64_t>(std::ceil(3.5 * 10 * 1e9 / baud)));
    return std::max(chars, floor);
}

std::vector<Request> RequestCutter::feed(std::span<const std::uint8_t> bytes,
                                         std::chrono::nanoseconds now) {
    if (!buffer_.empty() && now - last_ > gap_) {
        buffer_.clear();
    }
    if (!bytes.empty()) {
        last_ = now;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());

    std::vector<Request> requests;
    std::size_t at = 0;
    while (buffer_.size() - at >= kRequestLength) {
        const auto window = std::span<const std::uint8_t>(buffer_).subspan(at, kRequestLength);
        if (hasValidCrc(window)) {
            Request request{};
            std::copy(window.begin(), window.end(), request.begin());
            requests.push_back(request);
            at += kRequestLength;
        } else {
            ++at;
        }
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return requests;
}

std::vector<Bytes> StreamHandler::feed(std::span<const std::uint8_t> bytes,
                                       std::chrono::nanoseconds now, double seconds) {
    std::vector<Bytes> replies;
    for (const Request& request : cutter_.feed(bytes, now)) {
        Bytes reply = module_.answer(request, seconds);
        if (!reply.empty()) {
            replies.push_back(std::move(reply));
        }
    }
    return replies;
}

} // namespace sim
