/*
 * Checks the two layers that let a Modbus master talk through a network gateway: reading endpoint
 * URLs, and changing frames between the RTU form with its CRC and the Modbus TCP form with its
 * header. Requests go through toMbap(), which drops the CRC and puts a transaction id in front.
 * Replies go through MbapReader, which gathers bytes over any number of reads, keeps the frames of
 * the awaited transaction and gives them back with a CRC. A reader must be told what to await
 * before it is fed, and be reset after a framing error. Small helpers build the replies and cut or
 * join them into reads.
 */
#include "modbus/rtuframe.h"
#include "transport/endpoint.h"
#include "transport/mbap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using transport::Bytes;
using transport::Endpoint;
using transport::Framing;

namespace {

struct UrlCase {
    const char* url;
    std::optional<Endpoint> want; // none: refused
};

const UrlCase kUrls[] = {
    {"tcp://gw", Endpoint{Framing::ModbusTcp, "gw", 502}},
    {"tcp://10.0.0.5:1502", Endpoint{Framing::ModbusTcp, "10.0.0.5", 1502}},
    {"rtu+tcp://gw-7.hall:4001", Endpoint{Framing::RtuOverTcp, "gw-7.hall", 4001}},
    {"TCP://GW:5", Endpoint{Framing::ModbusTcp, "GW", 5}},
    {"tcp://[::1]:502", Endpoint{Framing::ModbusTcp, "::1", 502}},
    {"tcp://[fe80::1]", Endpoint{Framing::ModbusTcp, "fe80::1", 502}},
    {"tcp://", std::nullopt},
    {"tcp://:502", std::nullopt},
    {"rtu+tcp://gw", std::nullopt}, // a transparent gateway has no standard port
    {"tcp://gw:0", std::nullopt},
    {"tcp://gw:65536", std::nullopt},
    {"tcp://gw:12a", std::nullopt},
    {"tcp://gw:", std::nullopt},
    {"tcp://gw:502/x", std::nullopt},
    {"tcp://user@gw", std::nullopt},
    {"tcp://gw:+502", std::nullopt},
    {"tcp://[::1", std::nullopt},
    {"tcp://[gw]:5", std::nullopt},
    {"tcp://::1:502", std::nullopt}, // IPv6 goes in brackets
    {"http://gw", std::nullopt},
};

TEST(Endpoint, ParsesBothFormsAndRefusesTheRest) {
    for (const UrlCase& c : kUrls) {
        const transport::ParsedEndpoint parsed = transport::parseEndpoint(c.url);
        EXPECT_EQ(parsed.endpoint, c.want) << c.url;
        // Endpoint and error exclude each other: an error text is there exactly when no endpoint
        // is.
        EXPECT_EQ(parsed.error.empty(), c.want.has_value()) << c.url << ": " << parsed.error;
        if (c.want) {
            // Formatted and read again, it is the same endpoint.
            EXPECT_EQ(transport::parseEndpoint(transport::formatEndpoint(*c.want)).endpoint, c.want)
                << c.url;
        } else {
            EXPECT_FALSE(parsed.error.empty()) << c.url;
        }
    }
}

// Port 0 asks the system for a free port, which makes sense only for a listener; the second
// argument permits it, and without it the same URL is refused.
TEST(Endpoint, ListenersMayAskForAnyPort) {
    EXPECT_EQ(transport::parseEndpoint("tcp://127.0.0.1:0", true).endpoint,
              (Endpoint{Framing::ModbusTcp, "127.0.0.1", 0}));
    EXPECT_FALSE(transport::parseEndpoint("tcp://127.0.0.1:0").endpoint);
}

TEST(Endpoint, GatewayUrlsAreToldFromDevices) {
    for (const char* url : {"tcp://gw", "rtu+tcp://x:1", "Tcp://", "RTU+TCP://"}) {
        EXPECT_TRUE(transport::isGatewayUrl(url)) << url;
    }
    for (const char* device : {"/dev/ttyUSB0", "COM5", "hall", "tcp:/gw", "udp://gw", "tcp"}) {
        EXPECT_FALSE(transport::isGatewayUrl(device)) << device;
    }
}

// The read of 24 registers from station 1, as a line carries it and as Modbus TCP carries it
// with transaction 7.
const Bytes kRtuRequest = modbus::withCrc(Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x18});
// Transaction 00 07, protocol 00 00, length 00 06, then unit 01 and the PDU. The length counts the
// unit and the five PDU bytes, not the six bytes before them.
const Bytes kTcpRequest = {0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x18};

TEST(Mbap, ARequestLosesItsCrcAndGainsTheHeader) {
    EXPECT_EQ(transport::toMbap(kRtuRequest, 7), kTcpRequest);
    Bytes badCrc = kRtuRequest;
    // One flipped bit makes the CRC wrong. The header form carries no CRC, so this is the last
    // point where a damaged request can be noticed.
    badCrc.back() ^= 1;
    EXPECT_FALSE(transport::toMbap(badCrc, 7));
    EXPECT_FALSE(transport::toMbap(modbus::withCrc(Bytes{0x01}), 7)); // no function
    EXPECT_FALSE(transport::toMbap(Bytes(300, 0), 7));
    // The largest PDU, 253 bytes, still fits.
    Bytes largest(254, 0x10);
    // The 254 bytes are the unit and 253 bytes of PDU. The unit is the last of the 7 header bytes,
    // hence 7 + 253 and not 7 + 254.
    EXPECT_EQ(transport::toMbap(modbus::withCrc(largest), 1)->size(), 7u + 253u);
    largest.push_back(0);
    EXPECT_FALSE(transport::toMbap(modbus::withCrc(largest), 1));
}

// A reply of two registers to transaction `id`: 09 29 (23.45) and 00 64 (1.00).
Bytes reply(std::uint16_t id, std::uint8_t unit = 1) {
    // The transaction goes high byte first. Length 7 covers the unit, the function, the byte count
    // 4 and the four data bytes.
    return {static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id),
            0,
            0,
            0,
            7,
            unit,
            0x03,
            0x04,
            0x09,
            0x29,
            0x00,
            0x64};
}

// The frame expected for reply() with the same unit: header gone, CRC added. The two must keep the
// same PDU bytes.
Bytes rtuReply(std::uint8_t unit = 1) {
    return modbus::withCrc(Bytes{unit, 0x03, 0x04, 0x09, 0x29, 0x00, 0x64});
}

// TCP keeps no frame boundaries, so several frames can arrive in one read; this builds such a
// read.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Each byte a read of its own.
std::vector<Bytes> bytewise(const Bytes& bytes) {
    std::vector<Bytes> pieces;
    for (std::uint8_t b : bytes) {
        pieces.push_back({b});
    }
    return pieces;
}

// Two reads, the first of `at` bytes.
std::vector<Bytes> apart(const Bytes& bytes, std::size_t at) {
    // The split must not lie beyond the end of the bytes, or the iterators would be invalid.
    return {Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at)),
            Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end())};
}

struct ReadCase {
    const char* name;
    std::optional<std::uint16_t> awaited;
    std::vector<Bytes> reads;
    std::vector<Bytes> frames; // handed up
    // Whole frames dropped because their transaction was not the awaited one; they are counted,
    // and are no error.
    std::size_t passedOver = 0;
    const char* error = nullptr; // part of the error; none: no error
};

// A match uses up the awaited transaction, which is why a copy of our reply counts as passed over.
// In the last row, length 5 ends the first frame after 0x29. The leftover 00 64 is then taken as a
// transaction id and the next reply's 00 08 as the protocol, hence "protocol id 8". Without that
// next reply, two leftover bytes are too few for a header, and no error is due yet.
const ReadCase kReads[] = {
    {"one read", 7, {reply(7)}, {rtuReply()}},
    {"split over many reads", 7, bytewise(reply(7)), {rtuReply()}},
    {"header and body apart", 7, apart(reply(7), 7), {rtuReply()}},
    {"a late reply, then ours, in one read", 7, {joined({reply(6), reply(7)})}, {rtuReply()}, 1},
    {"ours and a copy: one reply a request", 7, {joined({reply(7), reply(7)})}, {rtuReply()}, 1},
    {"wrong transaction id", 7, {reply(8)}, {}, 1},
    {"nothing awaited", std::nullopt, {reply(7)}, {}, 1},
    {"another unit is handed up for the master to judge", 7, {reply(7, 9)}, {rtuReply(9)}},
    {"wrong protocol id",
     7,
     {{0, 7, 0, 1, 0, 7, 1, 3, 4, 9, 0x29, 0, 0x64}},
     {},
     0,
     "protocol id 1"},
    {"length 1: no PDU", 7, {{0, 7, 0, 0, 0, 1, 1}}, {}, 0, "frame length 1"},
    {"length 0", 7, {{0, 7, 0, 0, 0, 0}, {1}}, {}, 0, "frame length 0"},
    {"length above 254", 7, {{0, 7, 0, 0, 0x01, 0x00, 1}}, {}, 0, "frame length 256"},
    {"a good frame, then a lie in the same read",
     7,
     {joined({reply(7), {0, 8, 0, 0, 0xFF, 0xFF, 1}})},
     {rtuReply()},
     0,
     "frame length 65535"},
    {"a length that promises more than comes", 7, {{0, 7, 0, 0, 0, 200, 1, 3, 4}}, {}},
    // The frame as its length tells (the master finds it short), and its rest read as the
    // next header, which then breaks the framing.
    {"a length that promises less than comes",
     7,
     {{0, 7, 0, 0, 0, 5, 1, 3, 4, 9, 0x29, 0, 0x64}},
     {modbus::withCrc(Bytes{1, 3, 4, 9, 0x29})}},
    {"a length that promises less, then the next reply",
     7,
     {joined({{0, 7, 0, 0, 0, 5, 1, 3, 4, 9, 0x29, 0, 0x64}, reply(8)})},
     {modbus::withCrc(Bytes{1, 3, 4, 9, 0x29})},
     0,
     "protocol id 8"},
};

TEST(Mbap, ReassemblesChecksAndHandsUpRtuFrames) {
    for (const ReadCase& c : kReads) {
        transport::MbapReader reader;
        reader.await(c.awaited);
        std::vector<Bytes> frames;
        std::size_t passedOver = 0;
        std::string error;
        for (const Bytes& read : c.reads) {
            const auto result = reader.feed(read);
            for (const auto& frame : result.frames) {
                frames.push_back(frame.rtu);
            }
            // Frames and counts add up over the reads, but the error kept is that of the last
            // read. A broken framing must therefore still be reported there, as in the row whose
            // length 0 is followed by one more byte.
            passedOver += result.passedOver;
            error = result.error;
        }
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(passedOver, c.passedOver) << c.name;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        } else {
            EXPECT_EQ(error, "") << c.name;
        }
    }
}

TEST(Mbap, AfterALieNothingIsFramedUntilReset) {
    transport::MbapReader reader;
    reader.await(7);
    // Protocol id 5 is enough to break the framing. From then on the reader cannot know where a
    // frame starts, so even the flawless reply fed next must bring an error and no frame.
    EXPECT_FALSE(reader.feed(Bytes{0, 7, 0, 5, 0, 7, 1}).error.empty());
    const auto refused = reader.feed(reply(7));
    EXPECT_TRUE(refused.frames.empty());
    EXPECT_FALSE(refused.error.empty());
    reader.reset();
    // The awaited transaction is named again after the reset, as for a new connection.
    reader.await(7);
    const auto fresh = reader.feed(reply(7));
    EXPECT_EQ(fresh.frames.size(), 1u);
    EXPECT_EQ(fresh.error, "");
}

TEST(Mbap, AServerTakesEveryRequestWithItsTransaction) {
    transport::MbapReader reader;
    // A server cannot know the ids its clients choose, so it takes them all, where await() would
    // let through one transaction.
    reader.awaitEvery();
    // An id with two different bytes, so that swapped or lost halves would show.
    const Bytes second = *transport::toMbap(kRtuRequest, 0xBEEF);
    const auto result = reader.feed(joined({kTcpRequest, second}));
    ASSERT_EQ(result.frames.size(), 2u);
    // Each frame comes with its own transaction, which a server needs to address its answer, and
    // the RTU bytes equal the request before conversion, CRC included.
    EXPECT_EQ(result.frames[0], (transport::MbapFrame{7, kRtuRequest}));
    EXPECT_EQ(result.frames[1], (transport::MbapFrame{0xBEEF, kRtuRequest}));
}

} // namespace
