#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Modbus TCP framing: the MBAP header (transaction id, protocol 0, length, unit id) in front
// of the PDU, in place of the RTU frame's station and CRC. Plain C++.
namespace transport {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMbapHeaderLength = 7;
// The length field counts the unit id and the PDU, which is at most 253 bytes.
constexpr std::uint16_t kMinMbapLength = 2;
constexpr std::uint16_t kMaxMbapLength = 254;

// The Modbus TCP frame for an RTU frame (station, PDU, CRC): none unless it is a whole frame
// with a valid CRC and a PDU of 1..253 bytes.
std::optional<Bytes> toMbap(std::span<const std::uint8_t> rtu, std::uint16_t transaction);

// One frame taken from the stream, as the RTU frame it would be on the line.
struct MbapFrame {
    std::uint16_t transaction = 0;
    Bytes rtu;

    bool operator==(const MbapFrame&) const = default;
};

// Cuts Modbus TCP frames out of a stream, however its bytes are split or joined, and hands
// the reply to the transaction awaited up as the RTU frame it would be on the line (station
// = unit id, PDU, CRC).
class MbapReader {
public:
    struct Result {
        std::vector<MbapFrame> frames; // those awaited
        std::size_t passedOver = 0;    // sound frames of no transaction awaited: late replies
        std::string error;             // set once the stream breaks the framing
    };

    // The transaction whose reply is wanted next; none: every frame is passed over. One
    // reply is taken for each.
    void await(std::optional<std::uint16_t> transaction) { awaited_ = transaction; }
    std::optional<std::uint16_t> awaited() const { return awaited_; }
    // A server's side: every frame is taken, whatever its transaction.
    void awaitEvery() { every_ = true; }

    // After a framing error (a protocol id other than 0, a length out of 2..254) there is no
    // telling where the next frame starts: every later feed is refused until reset().
    Result feed(std::span<const std::uint8_t> bytes);
    // For a new connection.
    void reset();
    // Bytes of a frame not yet complete.
    std::size_t pending() const { return buffer_.size(); }

private:
    Bytes buffer_;
    std::optional<std::uint16_t> awaited_;
    bool every_ = false;
    std::string error_;
};

} // namespace transport
