/*
 * Finds where a reply begins among received bytes, in two ways. findReplyStart takes off the echo,
 * then steps forward until canStartReply accepts what is left. findLaterReply tries each offset
 * after the first and settles on one only when the CRC holds over the length that replyLength
 * gives. Neither keeps state between calls, and offsets count from the front of the bytes passed
 * in.
 */
#include "modbus/replystart.h"

#include <algorithm>

namespace modbus {

namespace {

// How many bytes at the front are the echo, or none; waiting while they may still be.
ReplyStart echoAtFront(std::span<const std::uint8_t> request,
                       std::span<const std::uint8_t> received, Echo echo) {
    ReplyStart start;
    if (echo == Echo::Off || request.empty()) {
        return start;
    }
    const std::size_t n = std::min(request.size(), received.size());
    // Only the bytes present on both sides are compared, so a partial match, or nothing received
    // yet, goes on to set waiting.
    if (echo == Echo::Auto &&
        !std::equal(received.begin(), received.begin() + n, request.begin())) {
        return start;
    }
    start.waiting = received.size() < request.size();
    start.echo = start.waiting ? 0 : request.size();
    return start;
}

} // namespace

bool canStartReply(std::span<const std::uint8_t> bytes, std::uint8_t station,
                   std::uint8_t function) {
    if (bytes.empty() || bytes[0] != station) {
        return false;
    }
    return bytes.size() < 2 || bytes[1] == function || bytes[1] == (function | kExceptionBit);
}

ReplyStart findReplyStart(std::span<const std::uint8_t> request,
                          std::span<const std::uint8_t> received, Echo echo,
                          std::optional<std::uint8_t> station, std::uint8_t function) {
    ReplyStart start = echoAtFront(request, received, echo);
    if (start.waiting || !station) {
        return start;
    }
    std::size_t at = start.echo;
    while (at < received.size() && !canStartReply(received.subspan(at), *station, function)) {
        ++at;
    }
    // When no byte fits, everything after the echo counts: an 8-byte echo and 3 stray bytes give
    // 3.
    start.skipped = at - start.echo;
    return start;
}

FrameSearch findLaterReply(const RegisterRead& read, std::span<const std::uint8_t> received) {
    FrameSearch search;
    for (std::size_t at = 1; at < received.size(); ++at) {
        const auto rest = received.subspan(at);
        if (!canStartReply(rest, read.station, read.function)) {
            continue;
        }
        const std::size_t length = replyLength(read, rest);
        if (rest.size() < length || rest.size() < 2) {
            // The earliest unfinished start is kept, but the search goes on, since a complete
            // frame may still follow it.
            search.pendingAt = search.pendingAt.value_or(at);
            continue;
        }
        // Bytes after the frame's length are ignored; a failed CRC just moves the search to the
        // next offset.
        if (hasValidCrc(rest.first(length))) {
            search.at = at;
            return search;
        }
    }
    return search;
}

std::optional<Echo> echoNamed(std::string_view name) {
    if (name == "auto") {
        return Echo::Auto;
    }
    if (name == "on") {
        return Echo::On;
    }
    if (name == "off") {
        return Echo::Off;
    }
    return std::nullopt;
}

} // namespace modbus
