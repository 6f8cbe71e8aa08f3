// Modbus TCP framing: a stream cut into reads at the places the input chooses, against a
// plain reading of the frames: 7-byte headers, protocol 0, length 2..254 counting the unit id
// and the PDU; the frame of the transaction awaited handed up once as unit id, PDU and CRC;
// the first lie ends the framing. Gateway URLs: what parses formats and parses back alike.
#include "transport/mbap.h"
#include "input.h"
#include "modbus/rtuframe.h"
#include "transport/endpoint.h"

#include <vector>

namespace {

struct Expected {
    std::vector<transport::Bytes> frames;
    bool error = false;
};

Expected reference(std::span<const std::uint8_t> stream, std::uint16_t awaited) {
    Expected expected;
    bool waiting = true;
    std::size_t at = 0;
    while (stream.size() - at >= 7) {
        const unsigned protocol = stream[at + 2] << 8 | stream[at + 3];
        const unsigned length = stream[at + 4] << 8 | stream[at + 5];
        if (protocol != 0 || length < 2 || length > 254) {
            expected.error = true;
            break;
        }
        if (stream.size() - at < 6 + length) {
            break;
        }
        const unsigned transaction = stream[at] << 8 | stream[at + 1];
        if (waiting && transaction == awaited) {
            waiting = false;
            expected.frames.push_back(modbus::withCrc(stream.subspan(at + 6, length)));
        }
        at += 6 + length;
    }
    return expected;
}

void checkUrl(std::string_view text) {
    const auto parsed = transport::parseEndpoint(text);
    if (parsed.endpoint.has_value() == !parsed.error.empty()) {
        mismatch("an endpoint and an error for " + printable(text));
    }
    if (parsed.endpoint && !transport::isGatewayUrl(text)) {
        mismatch("parsed, yet no gateway URL: " + printable(text));
    }
    if (parsed.endpoint &&
        transport::parseEndpoint(transport::formatEndpoint(*parsed.endpoint)).endpoint !=
            parsed.endpoint) {
        mismatch("formatted and parsed again, another endpoint: " + printable(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint16_t awaited = static_cast<std::uint16_t>(in.byte() << 8 | in.byte());
    checkUrl(Input::text(in.take(in.byte() % 40)));
    // Read sizes, then the stream.
    std::vector<std::size_t> cuts(in.byte() % 8);
    for (std::size_t& cut : cuts) {
        cut = 1 + in.byte() % 32;
    }
    const std::span<const std::uint8_t> stream = in.rest();

    transport::MbapReader reader;
    reader.await(awaited);
    Expected got;
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
        const std::size_t n =
            cuts.empty() ? stream.size() : std::min(cuts[k % cuts.size()], stream.size() - at);
        const auto result = reader.feed(stream.subspan(at, n));
        for (const auto& frame : result.frames) {
            got.frames.push_back(frame.rtu);
        }
        got.error = got.error || !result.error.empty();
        at += n;
    }
    const Expected expected = reference(stream, awaited);
    if (got.frames != expected.frames || got.error != expected.error) {
        mismatch("awaited " + std::to_string(awaited) + ": " + std::to_string(got.frames.size()) +
                 " frames, error " + std::to_string(got.error) + "; expected " +
                 std::to_string(expected.frames.size()) + ", " + std::to_string(expected.error));
    }
    return 0;
}
