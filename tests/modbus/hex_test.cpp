#include "modbus/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string printfHex(std::uint8_t byte) {
    std::array<char, 3> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02X", static_cast<unsigned>(byte));
    return buffer.data();
}

TEST(Hex, EveryByteMatchesPrintf) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(modbus::hexByte(byte), printfHex(byte)) << b;
    }
}

TEST(Hex, JoinersOverAllBytes) {
    std::vector<std::uint8_t> bytes;
    std::string followed;
    std::string preceded;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        bytes.push_back(byte);
        followed += printfHex(byte) + " ";
        preceded += " " + printfHex(byte);
    }
    EXPECT_EQ(modbus::hexFollowedByBlanks(bytes), followed);
    EXPECT_EQ(modbus::hexPrecededByBlanks(bytes), preceded);
}

TEST(Hex, JoinersPlaceTheBlank) {
    const std::vector<std::uint8_t> two = {0x01, 0x03};
    EXPECT_EQ(modbus::hexFollowedByBlanks(two), "01 03 ");
    EXPECT_EQ(modbus::hexPrecededByBlanks(two), " 01 03");

    const std::vector<std::uint8_t> reply = {0x02, 0x03, 0x08, 0x09, 0xC4, 0xFF, 0x9C,
                                             0x4E, 0x20, 0xFF, 0xFF, 0x0C, 0x74};
    EXPECT_EQ(modbus::hexPrecededByBlanks(reply), " 02 03 08 09 C4 FF 9C 4E 20 FF FF 0C 74");
    EXPECT_EQ(modbus::hexPrecededByBlanks(reply).size(), 39U);
    EXPECT_EQ(modbus::hexFollowedByBlanks(reply).size(), 39U);

    EXPECT_EQ(modbus::hexFollowedByBlanks({}), "");
    EXPECT_EQ(modbus::hexPrecededByBlanks({}), "");
}

} // namespace
