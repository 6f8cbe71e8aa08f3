#include "replyfind.h"

#include "rtuframe.h"

namespace app {

namespace {

// A sound frame later in the buffer, for a front whose CRC fails: a stray byte that happened
// to look like the station.
std::size_t soundFrameAt(std::span<const std::uint8_t> buffer, std::size_t at, std::size_t expected,
                         std::uint8_t station, std::uint8_t function) {
    const auto rest = buffer.subspan(at);
    if (rest.size() < expected || modbus::hasValidCrc(rest.first(expected)) || expected < 5) {
        return at;
    }
    const modbus::RegisterRead read{station, function, 0,
                                    static_cast<std::uint16_t>((expected - 5) / 2)};
    const modbus::FrameSearch later = modbus::findLaterReply(read, rest);
    return later.at ? at + *later.at : at;
}

} // namespace

FoundReply findReply(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> request,
                     std::size_t expected, std::optional<std::uint8_t> station, modbus::Echo echo) {
    const std::uint8_t function = request.size() > 1 ? request[1] : 0;
    const modbus::ReplyStart start =
        modbus::findReplyStart(request, buffer, echo, station, function);
    FoundReply found;
    if (start.waiting) {
        found.missing = request.size() - buffer.size();
        return found;
    }
    found.shownFrom = start.echo;
    found.frameAt = start.echo + start.skipped;
    const std::size_t have = buffer.size() - found.frameAt;
    if (have < expected) {
        found.missing = found.frameAt > 0 ? expected - have : 0;
        return found;
    }
    if (station) {
        found.frameAt = soundFrameAt(buffer, found.frameAt, expected, *station, function);
    }
    return found;
}

} // namespace app
