#include "transport/mbap.h"

#include "modbus/rtuframe.h"

namespace transport {

namespace {

std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void putWord(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

} // namespace

std::optional<Bytes> toMbap(std::span<const std::uint8_t> rtu, std::uint16_t transaction) {
    constexpr std::size_t kStation = 1;
    if (rtu.size() < kStation + 1 + modbus::kCrcLength ||
        rtu.size() > kStation + (kMaxMbapLength - 1) + modbus::kCrcLength ||
        !modbus::hasValidCrc(rtu)) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> pdu = rtu.subspan(kStation, rtu.size() - 3);
    Bytes frame;
    frame.reserve(kMbapHeaderLength + pdu.size());
    putWord(frame, transaction);
    putWord(frame, 0);
    putWord(frame, static_cast<std::uint16_t>(pdu.size() + 1));
    frame.push_back(rtu[0]);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

MbapReader::Result MbapReader::feed(std::span<const std::uint8_t> bytes) {
    Result result;
    if (!error_.empty()) {
        result.error = error_;
        return result;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    while (buffer_.size() - at >= kMbapHeaderLength) {
        const auto header = std::span<const std::uint8_t>(buffer_).subspan(at);
        const std::uint16_t transaction = word(header, 0);
        const std::uint16_t protocol = word(header, 2);
        const std::uint16_t length = word(header, 4);
        if (protocol != 0) {
            error_ = "protocol id " + std::to_string(protocol) + " where Modbus has 0";
        } else if (length < kMinMbapLength || length > kMaxMbapLength) {
            error_ = "frame length " + std::to_string(length) + " out of 2..254";
        }
        if (!error_.empty()) {
            buffer_.clear();
            result.error = error_;
            return result;
        }
        const std::size_t total = kMbapHeaderLength - 1 + length;
        if (buffer_.size() - at < total) {
            break;
        }
        if (every_ || awaited_ == transaction) {
            awaited_.reset();
            // Unit id and PDU, then the CRC a line would carry.
            result.frames.push_back(
                {transaction, modbus::withCrc(header.subspan(kMbapHeaderLength - 1, length))});
        } else {
            ++result.passedOver;
        }
        at += total;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return result;
}

void MbapReader::reset() {
    buffer_.clear();
    awaited_.reset();
    every_ = false;
    error_.clear();
}

} // namespace transport
