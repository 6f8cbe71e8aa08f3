#include "app/replyfind.h"

#include "modbus/rtuframe.h"

namespace app {

namespace {

// Past a front that is no sound frame: to a later sound one, found by its CRC; or, when the
// front cannot start a reply at all, to wait for a possible start whose bytes are still to
// come. Anything else is decoded where it stands, as the window always has.
void resync(FoundReply& found, std::span<const std::uint8_t> buffer, std::size_t expected,
            std::uint8_t station, std::uint8_t function) {
    const auto rest = buffer.subspan(found.frameAt);
    if (expected < modbus::kExceptionReplyLength ||
        (rest.size() >= expected && modbus::hasValidCrc(rest.first(expected)))) {
        return;
    }
    const modbus::RegisterRead read{
        station, function, 0,
        static_cast<std::uint16_t>((expected - modbus::expectedReplyLength(0)) / 2)};
    const modbus::FrameSearch later = modbus::findLaterReply(read, rest);
    if (later.at) {
        found.frameAt += *later.at;
    } else if (later.pendingAt && !modbus::canStartReply(rest, station, function)) {
        found.missing = *later.pendingAt + expected - rest.size();
    }
}

} // namespace

FoundReply findReply(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> request,
                     std::size_t expected, std::optional<std::uint8_t> station, modbus::Echo echo) {
    const std::uint8_t function = request.size() > 1 ? request[1] : 0;
    const modbus::ReplyStart start =
        modbus::findReplyStart(request, buffer, echo, std::nullopt, function);
    FoundReply found;
    if (start.waiting) {
        found.missing = request.size() - buffer.size();
        return found;
    }
    found.shownFrom = start.echo;
    found.frameAt = start.echo;
    const std::size_t have = buffer.size() - found.frameAt;
    if (have < expected && start.echo > 0) {
        found.missing = expected - have;
        return found;
    }
    if (station) {
        resync(found, buffer, expected, *station, function);
    }
    return found;
}

} // namespace app
