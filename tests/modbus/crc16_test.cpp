#include "modbus/crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

struct CrcCase {
    std::vector<std::uint8_t> bytes;
    std::uint8_t lineLow;  // first CRC byte on the line
    std::uint8_t lineHigh; // second CRC byte on the line
};

std::vector<std::uint8_t> ascending(int n) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < n; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    return bytes;
}

std::vector<CrcCase> crcCases() {
    return {
        // Well-known vectors.
        {{0x01}, 0x7E, 0x80},
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x18}, 0x45, 0xC0},
        {{0x02, 0x03, 0x00, 0x00, 0x00, 0x18}, 0x45, 0xF3},
        {{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01}, 0x99, 0xFE},
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x84, 0x0A},
        // Made once with Debian's pymodbus 3.0: the last two bytes of
        // ModbusRtuFramer.buildPacket() for Read{Holding,Input}RegistersRequest(address, count,
        // unit=slave), and struct.pack(">H", utilities.computeCRC(data)) for the plain data rows.
        {{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, 0x76, 0x87},
        {{0xF7, 0x03, 0x00, 0xFF, 0x00, 0x01}, 0xA0, 0xAC},
        {{0x00, 0x03, 0x00, 0x00, 0x00, 0x18}, 0x44, 0x11},
        {{0xFF, 0x03, 0x00, 0x0C, 0x00, 0x0C}, 0x90, 0x12},
        {{0x01, 0x04, 0x00, 0x00, 0x00, 0x18}, 0xF0, 0x00},
        {{0x05, 0x04, 0x00, 0x0A, 0x00, 0x07}, 0x90, 0x4E},
        {{0x80, 0x04, 0x12, 0x34, 0x00, 0x7D}, 0x6A, 0x8C},
        {{0x21, 0x04, 0x00, 0xC8, 0x00, 0x10}, 0x77, 0x58},
        {{0x63, 0x03, 0xFF, 0xFF, 0x00, 0x02}, 0xCC, 0x6D},
        {{0x03, 0x03, 0x00, 0x17, 0x00, 0x01}, 0x35, 0xEC},
        {{0x02, 0x03, 0x08, 0x09, 0xC4, 0xFF, 0x9C, 0x4E, 0x20, 0xFF, 0xFF}, 0x0C, 0x74},
        {std::vector<std::uint8_t>(10, 0x00), 0x70, 0x07},
        {std::vector<std::uint8_t>(7, 0xFF), 0x15, 0x80},
        {ascending(256), 0x6C, 0xDE},
    };
}

TEST(Crc16, MatchesKnownAndIndependentlyMadeVectors) {
    for (const CrcCase& c : crcCases()) {
        const std::uint16_t crc = modbus::crc16(c.bytes);
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, crc " << std::hex << crc);
        EXPECT_EQ(crc & 0xFF, c.lineLow);
        EXPECT_EQ(crc >> 8, c.lineHigh);
    }
}

TEST(Crc16, CheckString) {
    constexpr std::string_view text = "123456789";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(modbus::crc16(bytes), 0x4B37);
}

TEST(Crc16, EmptyGivesInitialValue) {
    EXPECT_EQ(modbus::crc16({}), 0xFFFF);
}

// The CRC a bit at a time, as its definition reads: the byte-wise one must agree with it on
// every byte value in every position of the register and on frames of every length.
std::uint16_t bitwiseCrc(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 1U) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
        }
    }
    return crc;
}

TEST(Crc16, AgreesWithTheBitwiseDefinition) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t state = 12345;
    for (int length = 0; length <= 300; ++length) {
        EXPECT_EQ(modbus::crc16(bytes), bitwiseCrc(bytes)) << length << " bytes";
        state = state * 1103515245U + 12345U; // a fixed sequence, the same every run
        bytes.push_back(static_cast<std::uint8_t>(state >> 16));
    }
    for (int first = 0; first < 256; ++first) {
        for (int second : {0x00, 0x5A, 0xFF}) {
            const std::vector<std::uint8_t> pair = {static_cast<std::uint8_t>(first),
                                                    static_cast<std::uint8_t>(second)};
            EXPECT_EQ(modbus::crc16(pair), bitwiseCrc(pair)) << first << ", " << second;
        }
    }
}

TEST(Crc16, FrameWithItsCrcAppendedChecksToZero) {
    // A property of this CRC: over a frame plus its own CRC, low byte first, the result is 0.
    for (CrcCase c : crcCases()) {
        const std::uint16_t crc = modbus::crc16(c.bytes);
        c.bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        c.bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
        EXPECT_EQ(modbus::crc16(c.bytes), 0) << c.bytes.size() << " bytes";
    }
}

} // namespace
