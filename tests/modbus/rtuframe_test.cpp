/*
 * Checks building, parsing and judging Modbus RTU read frames, and a module's address query and
 * replies, against bytes kept as hex text. Built frames must equal the stored bytes, and stored
 * frames must parse back into the values they came from. Damaged replies are derived from intact
 * ones by flipped, cut and extended, which work on copies, so one good frame serves several rows.
 * Where withCrc gives a wrong frame a matching checksum, the refusal has to come from length or
 * content.
 */
#include "modbus/rtuframe.h"
#include "modbus/rx4480k.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using modbus::RegisterRead;
using modbus::ReplyStatus;
using Bytes = std::vector<std::uint8_t>;

// Reads two digits per byte, so "0184" gives 0x01 and 0x84. An odd last digit is dropped, and
// empty text gives no bytes, which is what rows without data compare against. std::stoi throws
// when it finds no number in a pair.
Bytes fromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Rows made once with Debian's pymodbus 3.0, ModbusRtuFramer(None).buildPacket(...) of
// Read{Holding,Input}Registers{Request,Response}(..., unit=station) and
// ExceptionResponse(function, code, unit=station); the address replies with
// struct.pack(">H", utilities.computeCRC(data)) appended.

struct RequestRow {
    // Station, function, first register and count, in the order they go on the wire: {247, 3,
    // 0x1234, 125} becomes f7 03 12 34 00 7d, then the CRC d5 cb.
    RegisterRead read;
    std::string_view frame;
};

// clang-format off
const RequestRow kRequests[] = {
    {{1, 3, 0, 24},       "01030000001845c0"},
    {{2, 4, 1, 24},       "020400010018a1f3"},
    {{247, 3, 0x1234, 125}, "f7031234007dd5cb"},
    {{63, 4, 12, 1},      "3f04000c0001f517"},
};
// clang-format on

TEST(RequestFrame, MatchesPymodbus) {
    for (const RequestRow& row : kRequests) {
        SCOPED_TRACE(row.frame);
        const modbus::Frame frame = modbus::requestFrame(row.read);
        EXPECT_EQ(Bytes(frame.begin(), frame.end()), fromHex(row.frame));
        EXPECT_EQ(modbus::parseRequest(fromHex(row.frame)), row.read);
    }
}

TEST(ParseRequest, RefusesABadCrcAndOtherLengths) {
    Bytes frame = fromHex("01030000001845c0");
    frame[7] ^= 0x01;
    EXPECT_FALSE(modbus::parseRequest(frame));
    // Nine bytes here and seven below, both with a correct CRC, so the length alone gives them
    // away; a read request has eight.
    EXPECT_FALSE(modbus::parseRequest(modbus::withCrc(fromHex("010300000018"
                                                              "00"))));
    EXPECT_FALSE(modbus::parseRequest(modbus::withCrc(fromHex("0103000000"))));
}

struct ReplyRow {
    const char* name;
    RegisterRead request;
    Bytes reply;
    ReplyStatus status;
    std::uint8_t exceptionCode;
    std::string_view data;
};

// XOR with 1 changes the byte whatever it holds, so the result is sure to differ. The index is not
// checked and must lie inside the frame.
Bytes flipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
}

Bytes cut(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes extended(Bytes bytes) {
    bytes.push_back(0x00);
    return bytes;
}

// The rows also fix which fault is named first. fourValues has 5 + 2 × 4 = 13 bytes: a request for
// five registers expects 15 and finds it Short, one for three expects 11 and finds it Long, though
// its CRC is right. Cut to 12 bytes it is Short rather than Crc, so length goes first. The last
// row has the nine bytes due for two registers and a good CRC, but a byte count of 5 where 4
// belongs.
std::vector<ReplyRow> replyRows() {
    // Station 2, function 3, byte count 8, four registers, CRC: index 5 falls in the data and
    // index 12 is the last CRC byte.
    const Bytes fourValues = fromHex("02030809c4ff9c4e20ffff0c74");
    const Bytes exception = fromHex("018302c0f1");
    // clang-format off
    return {
        {"four values",         {2, 3, 0, 4},  fourValues,                        ReplyStatus::Ok,             0, "09c4ff9c4e20ffff"},
        {"one input",           {5, 4, 0, 1},  fromHex("0504020102c8a1"),         ReplyStatus::Ok,             0, "0102"},
        {"one zero",            {1, 3, 7, 1},  fromHex("0103020000b844"),         ReplyStatus::Ok,             0, "0000"},
        {"exception 2",         {1, 3, 0, 24}, exception,                         ReplyStatus::Exception,      2, ""},
        {"exception 1",         {17, 4, 0, 1}, fromHex("1184018305"),             ReplyStatus::Exception,      1, ""},
        {"exception 3",         {247, 3, 0, 2}, fromHex("f78303e103"),            ReplyStatus::Exception,      3, ""},
        {"empty",               {2, 3, 0, 4},  {},                                ReplyStatus::Short,          0, ""},
        {"one byte short",      {2, 3, 0, 4},  cut(fourValues, 12),               ReplyStatus::Short,          0, ""},
        {"asked for more",      {2, 3, 0, 5},  fourValues,                        ReplyStatus::Short,          0, ""},
        {"exception cut",       {1, 3, 0, 24}, cut(exception, 4),                 ReplyStatus::Short,          0, ""},
        {"one byte long",       {2, 3, 0, 4},  extended(fourValues),              ReplyStatus::Long,           0, ""},
        {"asked for fewer",     {2, 3, 0, 3},  fourValues,                        ReplyStatus::Long,           0, ""},
        {"data damaged",        {2, 3, 0, 4},  flipped(fourValues, 5),            ReplyStatus::Crc,            0, ""},
        {"crc damaged",         {2, 3, 0, 4},  flipped(fourValues, 12),           ReplyStatus::Crc,            0, ""},
        {"exception damaged",   {1, 3, 0, 24}, flipped(exception, 2),             ReplyStatus::Crc,            0, ""},
        {"another station",     {3, 3, 0, 4},  fourValues,                        ReplyStatus::WrongStation,   0, ""},
        {"another's exception", {2, 3, 0, 24}, exception,                         ReplyStatus::WrongStation,   0, ""},
        {"other function",      {5, 3, 0, 1},  fromHex("0504020102c8a1"),         ReplyStatus::WrongFunction,  0, ""},
        {"other's exception",   {1, 4, 0, 2},  exception,                         ReplyStatus::WrongFunction,  0, ""},
        {"byte count off",      {1, 3, 0, 2},  modbus::withCrc(fromHex("01030500000000")), ReplyStatus::WrongByteCount, 0, ""},
    };
    // clang-format on
}

TEST(CheckReadReply, JudgesEachWayAReplyCanGoWrong) {
    for (const ReplyRow& row : replyRows()) {
        SCOPED_TRACE(row.name);
        const modbus::ReplyCheck check = modbus::checkReadReply(row.request, row.reply);
        EXPECT_EQ(check.status, row.status);
        EXPECT_EQ(check.exceptionCode, row.exceptionCode);
        EXPECT_EQ(Bytes(check.data.begin(), check.data.end()), fromHex(row.data));
    }
}

// A normal reply to 24 registers takes 5 + 2 × 24 = 53 bytes, an exception 5. With fewer than two
// bytes received nothing hints at an exception, so the normal length stands.
TEST(ReplyLength, BecomesTheExceptionsOnceItsSecondByteSaysSo) {
    const RegisterRead read{1, 3, 0, 24};
    EXPECT_EQ(modbus::replyLength(read, {}), 53U);
    EXPECT_EQ(modbus::replyLength(read, fromHex("01")), 53U);
    EXPECT_EQ(modbus::replyLength(read, fromHex("0103")), 53U);
    EXPECT_EQ(modbus::replyLength(read, fromHex("0183")), 5U);
    EXPECT_EQ(modbus::replyLength(read, fromHex("0184")), 5U); // judged as another's exception
    EXPECT_EQ(modbus::replyLength(read, fromHex("0104")), 53U);
    EXPECT_TRUE(modbus::isExceptionReply(read, fromHex("0183")));
    EXPECT_FALSE(modbus::isExceptionReply(read, fromHex("83")));
    // The high bit alone shortens the expected length, but an exception to this read must also
    // carry its function: 0x84 belongs to function 4, not 3.
    EXPECT_FALSE(modbus::isExceptionReply(read, fromHex("0184")));
}

TEST(ExpectedReplyLength, CoversTheLargestRead) {
    EXPECT_EQ(modbus::expectedReplyLength(modbus::kMaxReadCount), 255U);
}

// clang-format off
const std::pair<std::uint8_t, std::string_view> kAddressReplies[] = {
    {1,    "fa250101e167"},
    {9,    "fa250109e0a1"},
    {0xF7, "fa2501f76121"},
};
// clang-format on

TEST(AddressReply, MatchesPymodbusAndReadsBack) {
    for (const auto& [station, hex] : kAddressReplies) {
        SCOPED_TRACE(hex);
        const rx4480k::AddressReply reply = rx4480k::addressReply(station);
        EXPECT_EQ(Bytes(reply.begin(), reply.end()), fromHex(hex));
        EXPECT_EQ(rx4480k::addressReplyStation(fromHex(hex)), station);
    }
}

TEST(AddressReply, RefusesAnythingElse) {
    const Bytes good = fromHex("fa250109e0a1");
    // Turns station 9 into 8, a plausible station, so just the CRC can tell.
    EXPECT_FALSE(rx4480k::addressReplyStation(flipped(good, 3)));
    EXPECT_FALSE(rx4480k::addressReplyStation(cut(good, 5)));
    EXPECT_FALSE(rx4480k::addressReplyStation(modbus::withCrc(fromHex("fa250109"
                                                                      "00"))));
    EXPECT_FALSE(rx4480k::addressReplyStation(modbus::withCrc(fromHex("fa250209"))));
}

TEST(AddressQuery, CarriesItsOwnCrc) {
    EXPECT_TRUE(modbus::hasValidCrc(rx4480k::kAddressQuery));
    EXPECT_EQ(Bytes(rx4480k::kAddressQuery.begin(), rx4480k::kAddressQuery.end()),
              fromHex("fa250200000199fe"));
}

TEST(Crc, AppendedPutAndCheckedAlike) {
    const Bytes data = fromHex("02030809c4ff9c4e20ffff");
    const Bytes framed = modbus::withCrc(data);
    EXPECT_EQ(framed, fromHex("02030809c4ff9c4e20ffff0c74"));
    Bytes inPlace = cut(framed, framed.size());
    // Wiping the old checksum makes sure that putCrc wrote the one compared below: it fills the
    // last two bytes in place, where withCrc appends two.
    inPlace[11] = inPlace[12] = 0;
    modbus::putCrc(inPlace);
    EXPECT_EQ(inPlace, framed);
    EXPECT_TRUE(modbus::hasValidCrc(framed));
    EXPECT_FALSE(modbus::hasValidCrc(flipped(framed, 0)));
}

TEST(Crc, NeedsAByteBeforeIt) {
    // FF FF is the CRC of nothing; a frame of a CRC alone is still no frame.
    EXPECT_FALSE(modbus::hasValidCrc(fromHex("ffff")));
    EXPECT_FALSE(modbus::hasValidCrc(fromHex("ff")));
    EXPECT_FALSE(modbus::hasValidCrc({}));
    EXPECT_TRUE(modbus::hasValidCrc(fromHex("017e80")));
    // A single byte leaves no room for a CRC, so putCrc must leave it untouched.
    Bytes one = fromHex("ab");
    modbus::putCrc(one);
    EXPECT_EQ(one, fromHex("ab"));
}

} // namespace
