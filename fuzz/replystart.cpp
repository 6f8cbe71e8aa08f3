// Where a reply starts, for the line master and the window: echo mode x station x count x
// the bytes received after the request, against the rules read plainly: the echo is the
// request's length of bytes at the front, equal to the request unless forced; a byte passed
// over starts no reply of the station and function, and the first one kept may; a later
// sound frame has a CRC that holds and no earlier offset holds one.
#include "modbus/replystart.h"
#include "app/replyfind.h"
#include "input.h"
#include "modbus/rtuframe.h"

#include <algorithm>

namespace {

// The station byte alone is enough when nothing follows it yet, because the function byte may
// still be on its way. For station 1 and function 3, the bytes 01, 01 03 and 01 83 (the exception
// form) all start a reply, and 01 04 does not.
bool startsReply(std::span<const std::uint8_t> at, std::uint8_t station, std::uint8_t function) {
    return !at.empty() && at[0] == station &&
           (at.size() < 2 || at[1] == function || at[1] == (function | 0x80));
}

// Two bytes are the minimum here, stricter than startsReply, because the function byte decides how
// long the frame has to be.
bool soundAt(std::span<const std::uint8_t> bytes, std::size_t at,
             const modbus::RegisterRead& read) {
    const auto rest = bytes.subspan(at);
    if (!startsReply(rest, read.station, read.function) || rest.size() < 2) {
        return false;
    }
    // An exception is 5 bytes: station, function, code and two of CRC. A normal reply has a byte
    // count in place of the code and two bytes a register, so a count of 8 gives 21. Bytes after
    // that length are left out of the CRC.
    const std::size_t length = (rest[1] & 0x80) != 0 ? 5 : 5 + 2 * std::size_t(read.count);
    return rest.size() >= length && modbus::hasValidCrc(rest.first(length));
}

void checkStart(std::span<const std::uint8_t> request, std::span<const std::uint8_t> received,
                modbus::Echo echo, const modbus::RegisterRead& read) {
    const modbus::ReplyStart got =
        modbus::findReplyStart(request, received, echo, read.station, read.function);
    // The size test comes first, or std::equal would read past the end of a short received.
    const bool equal = received.size() >= request.size() &&
                       std::equal(request.begin(), request.end(), received.begin());
    // Only the shorter length is compared, so nothing received counts as a prefix and Auto waits
    // on it.
    const bool prefix =
        std::equal(received.begin(),
                   received.begin() + std::ptrdiff_t(std::min(received.size(), request.size())),
                   request.begin());
    // With 3 bytes received of an 8-byte request, On waits whatever they are, while Auto waits
    // only if they match the request's first 3.
    const bool waiting = echo != modbus::Echo::Off && received.size() < request.size() &&
                         (echo == modbus::Echo::On || prefix);
    const std::size_t echoLength =
        !waiting && (echo == modbus::Echo::On || (echo == modbus::Echo::Auto && equal))
            ? request.size()
            : 0;
    if (got.waiting != waiting || got.echo != (waiting ? 0 : echoLength)) {
        mismatch("echo " + std::to_string(got.echo) + " waiting " + std::to_string(got.waiting));
    }
    // While the echo is incomplete there is no reply position to judge, so the skipped bytes are
    // looked at only past this point.
    if (waiting) {
        return;
    }
    for (std::size_t k = got.echo; k < got.echo + got.skipped; ++k) {
        if (startsReply(received.subspan(k), read.station, read.function)) {
            mismatch("passed over a byte that may start the reply at " + std::to_string(k));
        }
    }
    const std::size_t kept = got.echo + got.skipped;
    // Keeping nothing is allowed: kept equals the size when no remaining byte can start a reply.
    if (kept > received.size() ||
        (kept < received.size() &&
         !startsReply(received.subspan(kept), read.station, read.function))) {
        mismatch("kept a byte that starts no reply at " + std::to_string(kept));
    }
}

void checkLater(std::span<const std::uint8_t> received, const modbus::RegisterRead& read) {
    const modbus::FrameSearch got = modbus::findLaterReply(read, received);
    std::optional<std::size_t> want;
    // The search begins at 1 because a frame at offset 0 is not a later one, and it stops at the
    // first hit, so want is the lowest offset.
    for (std::size_t at = 1; at < received.size() && !want; ++at) {
        if (soundAt(received, at, read)) {
            want = at;
        }
    }
    if (got.at != want) {
        mismatch("later reply at " + std::to_string(got.at.value_or(9999)) + ", expected " +
                 std::to_string(want.value_or(9999)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const auto echo = static_cast<modbus::Echo>(in.byte() % 3);
    // Calls inside braces run left to right, so the same input always gives the same read:
    // function 3 or 4, count 1 to 8.
    const modbus::RegisterRead read{in.byte(), static_cast<std::uint8_t>(3 + in.byte() % 2), 0,
                                    static_cast<std::uint16_t>(1 + in.byte() % 8)};
    const modbus::Frame request = modbus::requestFrame(read);
    const std::span<const std::uint8_t> received = in.rest();
    checkStart(request, received, echo, read);
    checkLater(received, read);
    const std::size_t expected = 5 + 2 * std::size_t(read.count);
    const app::FoundReply found = app::findReply(received, request, expected, read.station, echo);
    // The frame may not lie before what is shown or beyond the end. Its CRC is demanded only when
    // it is complete and bytes shown precede it.
    if (found.shownFrom > found.frameAt || found.frameAt > received.size() ||
        (found.missing == 0 && found.frameAt > found.shownFrom &&
         !soundAt(received, found.frameAt, read))) {
        mismatch("window: shown from " + std::to_string(found.shownFrom) + ", frame at " +
                 std::to_string(found.frameAt));
    }
    return 0;
}
