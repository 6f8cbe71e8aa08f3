/*
 * Feeds request frames to a simulated module and checks the bytes it answers with: register
 * contents, exceptions, the address query, and silence as an empty reply. The time is an argument
 * of answer(), so no clock or port is needed and a reply can be repeated exactly. Expected
 * readings are taken from the module's own kind of Readings, so the register tests check numbering
 * and encoding and not the climate values themselves. Some frames are compared with CRCs from
 * another implementation, which would show an error shared by the CRC's writer and checker.
 */
#include "sim/module.h"

#include "modbus/rx4480k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {
namespace {

// Gives the whole frame as sent, CRC included, so tests can hand it straight to answer() or spoil
// its last byte.
Bytes request(std::uint8_t station, std::uint8_t function, std::uint16_t start,
              std::uint16_t count) {
    const modbus::Frame frame = modbus::requestFrame({station, function, start, count});
    return Bytes(frame.begin(), frame.end());
}

std::vector<std::uint16_t> registersOf(const Bytes& reply) {
    std::vector<std::uint16_t> registers;
    // Data starts behind station, function and byte count and ends before the two CRC bytes. In a
    // reply of 7 bytes i = 3 passes, as 6 < 7, and i = 5 stops. Adding to i instead of subtracting
    // from the size keeps an empty reply from wrapping around.
    for (std::size_t i = 3; i + 3 < reply.size(); i += 2) {
        registers.push_back(static_cast<std::uint16_t>(reply[i] << 8 | reply[i + 1]));
    }
    return registers;
}

// The tool's rule for a register.
double decode(std::uint16_t value) {
    // Raw values above 20000 stand for negative numbers in 16-bit two's complement: 65036 becomes
    // -500, which is -5.00.
    return (value > 20000 ? value - 65536 : value) / 100.0;
}

TEST(SimCrc, KnownFramesFromAnotherImplementation) {
    // CRCs worked out with pymodbus.
    EXPECT_EQ(modbus::withCrc(Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02}),
              (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}));
    // Ties the constant used by the other tests to a CRC worked out elsewhere.
    EXPECT_EQ(modbus::withCrc(Bytes{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01}),
              Bytes(rx4480k::kAddressQuery.begin(), rx4480k::kAddressQuery.end()));
    EXPECT_TRUE(modbus::hasValidCrc(Bytes{0x01, 0x04, 0x00, 0x01, 0x00, 0x18, 0xA1, 0xC0}));
    // The same frame with its CRC bytes swapped: the low byte has to come first.
    EXPECT_FALSE(modbus::hasValidCrc(Bytes{0x01, 0x04, 0x00, 0x01, 0x00, 0x18, 0xC0, 0xA1}));
    // Two bytes leave no room for content beside a CRC, so they must read as invalid.
    EXPECT_FALSE(modbus::hasValidCrc(Bytes{0x01, 0x04}));
}

enum class What { T, H, None };
// What one register should hold. With None it is the no-reading value, and the channel is not
// looked at.
struct Slot {
    int channel;
    What what;
};

struct MapCase {
    std::uint16_t start;
    std::uint16_t count;
    std::vector<Slot> expected; // beyond its end: no reading
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << "start " << c.start << " count " << c.count;
}

class SimRegisterMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(SimRegisterMap, RegistersFollowTheToolsNumbering) {
    const MapCase& c = GetParam();
    const Readings readings(123);
    const Module module(readings);
    const double t = 777.5;
    const Bytes reply =
        module.answer(request(1, modbus::kReadHoldingRegisters, c.start, c.count), t);

    // Two bytes a register, plus station, function, byte count and the two CRC bytes.
    ASSERT_EQ(reply.size(), 2U * c.count + 5);
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[1], modbus::kReadHoldingRegisters);
    EXPECT_EQ(reply[2], 2 * c.count);
    EXPECT_TRUE(modbus::hasValidCrc(reply));

    const std::vector<std::uint16_t> registers = registersOf(reply);
    ASSERT_EQ(registers.size(), c.count);
    for (std::size_t r = 0; r < registers.size(); ++r) {
        // Registers past the listed slots are expected to hold no reading, so a request for 125
        // registers needs no 125 entries in the table.
        const Slot slot = r < c.expected.size() ? c.expected[r] : Slot{0, What::None};
        std::uint16_t want = rx4480k::kNoReading;
        if (slot.what != What::None) {
            const ChannelReading reading = readings.channel(slot.channel, t);
            // Guards the table itself: a slot naming an absent channel would otherwise be compared
            // with a reading that does not exist.
            ASSERT_TRUE(reading.present);
            want = encodeHundredths(slot.what == What::T ? reading.temperature : reading.humidity);
        }
        EXPECT_EQ(registers[r], want) << "register " << r;
    }
}

std::vector<Slot> allTwelve() {
    std::vector<Slot> slots;
    for (int ch = 1; ch <= 12; ++ch) {
        // Channel 11 is absent from the simulated readings, and both of its registers still take
        // their place, so channel 12 does not move up.
        const bool absent = ch == 11;
        slots.push_back({ch, absent ? What::None : What::T});
        slots.push_back({ch, absent ? What::None : What::H});
    }
    return slots;
}

using W = What;
// The start address names a channel and not a register offset: 0 and 1 both begin at channel 1,
// and 3 begins at channel 3. From there temperature and humidity alternate. Start 12 with four
// registers gives channel 12 and two without a reading, and 65535 must not wrap around to the
// first channels.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimRegisterMap,
    ::testing::Values(
        MapCase{0, 1, {{1, W::T}}}, MapCase{0, 4, {{1, W::T}, {1, W::H}, {2, W::T}, {2, W::H}}},
        MapCase{1, 4, {{1, W::T}, {1, W::H}, {2, W::T}, {2, W::H}}},
        MapCase{2, 2, {{2, W::T}, {2, W::H}}}, MapCase{3, 1, {{3, W::T}}},
        MapCase{7, 2, {{7, W::T}, {7, W::H}}},
        MapCase{
            10, 6, {{10, W::T}, {10, W::H}, {0, W::None}, {0, W::None}, {12, W::T}, {12, W::H}}},
        MapCase{12, 4, {{12, W::T}, {12, W::H}}}, MapCase{13, 2, {}}, MapCase{0, 24, allTwelve()},
        MapCase{1, 125, allTwelve()}, MapCase{65535, 3, {}}));

TEST(SimModule, InputRegistersEqualHoldingRegisters) {
    const Module module;
    for (const auto& [start, count] : {std::pair{0, 24}, {1, 7}, {6, 10}, {12, 125}}) {
        const auto s = static_cast<std::uint16_t>(start);
        const auto n = static_cast<std::uint16_t>(count);
        // Both requests use the same time, as the readings change with it.
        const Bytes holding = module.answer(request(1, modbus::kReadHoldingRegisters, s, n), 42);
        const Bytes input = module.answer(request(1, modbus::kReadInputRegisters, s, n), 42);
        ASSERT_EQ(input.size(), holding.size());
        EXPECT_EQ(input[1], modbus::kReadInputRegisters);
        EXPECT_EQ(registersOf(input), registersOf(holding));
        EXPECT_TRUE(modbus::hasValidCrc(input));
    }
}

TEST(SimModule, BelowZeroChannelDecodesNegativeWithTheToolsRule) {
    const Module module;
    for (double t : {0.0, 100.0, 5000.0}) {
        const auto registers =
            registersOf(module.answer(request(1, modbus::kReadHoldingRegisters, 7, 1), t));
        ASSERT_EQ(registers.size(), 1U);
        // The raw value has to lie in the range that decode() takes as negative, otherwise the
        // sign would be lost.
        EXPECT_GT(registers[0], 20000);
        EXPECT_LT(decode(registers[0]), 0.0);
        // Half of the 0.01 step: the most that rounding to hundredths may be off.
        EXPECT_NEAR(decode(registers[0]), module.readings().channel(7, t).temperature, 0.005);
    }
}

struct SilentCase {
    std::string name;
    Bytes frame;
};

void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

class SimSilence : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SimSilence, NoAnswer) {
    const Module module(Readings{}, 5);
    EXPECT_TRUE(module.answer(GetParam().frame, 0).empty());
}

Bytes withBadCrc(Bytes frame) {
    frame.back() ^= 0x01;
    return frame;
}

// The module is station 5. A bad CRC or another station brings silence even when the function is
// unsupported, so those checks come before any exception. The lookalike differs from the address
// query in its last register byte only, and so is an ordinary request to station 0xFA.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimSilence,
    ::testing::Values(SilentCase{"BadCrc", withBadCrc(request(5, 3, 0, 2))},
                      SilentCase{"BadCrcOtherFunction", withBadCrc(request(5, 6, 0, 2))},
                      SilentCase{"OtherStation", request(1, 3, 0, 2)},
                      SilentCase{"OtherStationOtherFunction", request(6, 16, 0, 2)},
                      SilentCase{"Broadcast", request(0, 3, 0, 2)},
                      SilentCase{"TooShort", Bytes{0x05, 0x03, 0x00, 0x00, 0x44, 0x4F}},
                      SilentCase{"AddressQueryBadCrc",
                                 Bytes{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x99, 0xFF}},
                      SilentCase{"AddressQueryLookalike", request(0xFA, 0x25, 0x0200, 0x0002)}),
    [](const auto& tested) { return tested.param.name; });

// An exception reply has five bytes: station, function with the high bit set, code and CRC. The
// cases expect code 1 for a function other than the two reads, and code 3 for a count outside 1 to
// 125. A function that already has the high bit, such as 0x83, comes back unchanged.
struct ExceptionCase {
    std::string name;
    std::uint8_t station;
    std::uint8_t function;
    std::uint16_t count;
    Bytes expected;
};

void PrintTo(const ExceptionCase& c, std::ostream* os) {
    *os << c.name;
}

class SimException : public ::testing::TestWithParam<ExceptionCase> {};

TEST_P(SimException, ExceptionFrame) {
    const ExceptionCase& c = GetParam();
    // The module takes the station of the case, as a request to another one would be met with
    // silence.
    const Module module(Readings{}, c.station);
    EXPECT_EQ(module.answer(request(c.station, c.function, 0, c.count), 0), c.expected);
}

// Expected frames with CRCs worked out with pymodbus.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimException,
    ::testing::Values(
        ExceptionCase{"WriteSingle", 1, 6, 1, {0x01, 0x86, 0x01, 0x83, 0xA0}},
        ExceptionCase{"WriteSingleStation9", 9, 6, 1, {0x09, 0x86, 0x01, 0x02, 0x62}},
        ExceptionCase{"ReadCoils", 1, 1, 1, modbus::withCrc(Bytes{0x01, 0x81, 0x01})},
        ExceptionCase{"HighFunction", 1, 0x83, 1, modbus::withCrc(Bytes{0x01, 0x83, 0x01})},
        ExceptionCase{"CountZero", 1, 3, 0, {0x01, 0x83, 0x03, 0x01, 0x31}},
        ExceptionCase{"Count126", 1, 3, 126, {0x01, 0x83, 0x03, 0x01, 0x31}},
        ExceptionCase{"CountHuge", 1, 3, 0xFFFF, {0x01, 0x83, 0x03, 0x01, 0x31}},
        ExceptionCase{"InputCount0Station9", 9, 4, 0, modbus::withCrc(Bytes{0x09, 0x84, 0x03})},
        ExceptionCase{"HoldingStation9Count126", 9, 3, 126, {0x09, 0x83, 0x03, 0x80, 0xF3}}),
    [](const auto& tested) { return tested.param.name; });

TEST(SimModule, CountLimitsAreInclusive) {
    const Module module;
    EXPECT_EQ(module.answer(request(1, 3, 0, 1), 0).size(), 7U);
    // 125 registers are 250 data bytes, which still fit the single byte that holds their count.
    EXPECT_EQ(module.answer(request(1, 3, 0, 125), 0).size(), 255U);
}

TEST(SimModule, AddressQueryAnswersWithTheStation) {
    const Bytes query(rx4480k::kAddressQuery.begin(), rx4480k::kAddressQuery.end());
    // The query names no station, so any module answers it; its own number is the fourth byte of
    // the reply.
    EXPECT_EQ(Module(Readings{}, 1).answer(query, 0), (Bytes{0xFA, 0x25, 0x01, 0x01, 0xE1, 0x67}));
    EXPECT_EQ(Module(Readings{}, 9).answer(query, 0), (Bytes{0xFA, 0x25, 0x01, 0x09, 0xE0, 0xA1}));
    // Even when our station is the query's first byte.
    EXPECT_EQ(Module(Readings{}, 0xFA).answer(query, 0),
              modbus::withCrc(Bytes{0xFA, 0x25, 0x01, 0xFA}));
}

TEST(SimModule, SetStationChangesWhoAnswers) {
    Module module;
    EXPECT_EQ(module.station(), 1);
    module.setStation(33);
    // The old number falls silent as soon as the new one is set.
    EXPECT_TRUE(module.answer(request(1, 3, 0, 1), 0).empty());
    const Bytes reply = module.answer(request(33, 3, 0, 1), 0);
    ASSERT_EQ(reply.size(), 7U);
    EXPECT_EQ(reply[0], 33);
}

TEST(SimModule, RepliesDependOnSeedAndTimeOnly) {
    const Bytes all = request(1, 3, 0, 24);
    const Module a(Readings(7));
    const Module b(Readings(7));
    const Module other(Readings(8));
    // Two separate modules with the same seed must agree, so nothing may come from the object or
    // the process.
    EXPECT_EQ(a.answer(all, 0), b.answer(all, 0));
    EXPECT_EQ(a.answer(all, 1234.5), b.answer(all, 1234.5));
    // Asking twice at one time gives the same bytes, so answering moves no state on.
    EXPECT_EQ(a.answer(all, 60), a.answer(all, 60));
    // Together with the next line this shows that seed and time do have an effect; constant
    // replies would meet the checks above too.
    EXPECT_NE(a.answer(all, 0), other.answer(all, 0));
    EXPECT_NE(a.answer(all, 0), a.answer(all, 600));
}

} // namespace
} // namespace sim
