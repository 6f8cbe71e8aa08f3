/*
 * Feeds literal frames, written as hex text, to the request builders and reply checks, and
 * compares the bytes, status or readings that come out. The checks follow a reply's path:
 * replyComplete tells when enough bytes are in, checkReadReply or checkAddressReply judges them,
 * and readingsOf puts the registers into channel slots. The tests share no state, only the hex
 * helper.
 */
#include "reply.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using logger::Bytes;
using logger::Status;

// "01 03 04" to bytes.
Bytes hex(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) {
        // Tokens are split at white space, so "" gives no bytes, which stands for silence in the
        // tables below.
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return bytes;
}

// Frames made by pymodbus's computeCRC.
TEST(ReadRequest, MatchesAnIndependentImplementation) {
    EXPECT_EQ(logger::readRequest(1, 3, 0, 24), hex("01 03 00 00 00 18 45 c0"));
    EXPECT_EQ(logger::readRequest(2, 4, 1, 2), hex("02 04 00 01 00 02 20 38"));
    EXPECT_EQ(logger::addressQuery(), hex("fa 25 02 00 00 01 99 fe"));
}

TEST(ReplyComplete, AtItsLengthOrAsAnException) {
    // Address, function and byte count, two registers of two bytes, then the CRC: 3 + 4 + 2 = 9.
    // An exception is complete at five bytes, if its function byte is 3 with the top bit set,
    // 0x83.
    const auto shape = logger::readReplyShape(3, 2); // 9 bytes
    struct Case {
        const char* bytes;
        bool complete;
    };
    const Case cases[] = {
        {"", false},
        {"01 03 04 09 c4 ff ff b9", false},
        {"01 03 04 09 c4 ff ff b9 e2", true},
        {"01 83 02 c0", false},
        {"01 83 02 c0 f1", true},
        {"01 84 02 c0 f1", false}, // another function's exception is not ours
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logger::replyComplete(shape, hex(c.bytes)), c.complete) << c.bytes;
    }
    EXPECT_TRUE(logger::replyComplete({6, std::nullopt}, hex("fa 25 01 05 e0 a4")));
    EXPECT_FALSE(logger::replyComplete({6, std::nullopt}, hex("fa 25 01 05 e0")));
}

TEST(CheckReadReply, Table) {
    struct Case {
        const char* bytes;
        Status status;
    };
    // An exception's five bytes are not Short, but their CRC still counts: f0 in place of f1 makes
    // them Crc.
    const Case cases[] = {
        {"", Status::Timeout},
        {"01 03 04 09 c4 ff ff b9 e2", Status::Ok},
        {"01 03 04 09 c4 ff ff b9 e3", Status::Crc},
        {"01 03 04 09 c4 ff ff", Status::Short},
        {"01", Status::Short},
        {"01 83 02 c0 f1", Status::Exception},
        {"01 83 02 c0 f0", Status::Crc},
        {"01 03 04 09 c4 ff ff b9 e2 00", Status::Crc}, // more than a reply
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logger::checkReadReply(hex(c.bytes), 1, 3, 2).status, c.status) << c.bytes;
    }
    // Sound frames that answer another request.
    EXPECT_EQ(logger::checkReadReply(hex("01 03 04 09 c4 ff ff b9 e2"), 2, 3, 2).status,
              Status::Invalid);
    EXPECT_EQ(logger::checkReadReply(hex("01 03 04 09 c4 ff ff b9 e2"), 1, 4, 2).status,
              Status::Invalid);
    // Three registers would take 3 + 6 + 2 = 11 bytes, so these nine count as Short, not Invalid.
    EXPECT_EQ(logger::checkReadReply(hex("01 03 04 09 c4 ff ff b9 e2"), 1, 3, 3).status,
              Status::Short);
}

TEST(CheckReadReply, RegistersAndExceptionCode) {
    // High byte first: 4e 20 is 20000 and ff 9c is 65436. They stay unsigned here; readingsOf
    // makes -100 of 65436.
    const auto ok = logger::checkReadReply(hex("01 03 04 4e 20 ff 9c ad 48"), 1, 3, 2);
    ASSERT_EQ(ok.status, Status::Ok);
    EXPECT_EQ(ok.registers, (std::vector<std::uint16_t>{20000, 65436}));
    const auto refused = logger::checkReadReply(hex("01 83 02 c0 f1"), 1, 3, 2);
    EXPECT_EQ(refused.exceptionCode, 2);
    EXPECT_TRUE(refused.registers.empty());
}

TEST(CheckAddressReply, Table) {
    EXPECT_EQ(logger::checkAddressReply(hex("fa 25 01 05 e0 a4")), 5);
    EXPECT_EQ(logger::checkAddressReply(hex("fa 25 01 05 e0 a5")), std::nullopt);
    EXPECT_EQ(logger::checkAddressReply(hex("fa 25 01 05 e0")), std::nullopt);
    EXPECT_EQ(logger::checkAddressReply(hex("")), std::nullopt);
}

TEST(ReadingsOf, TheModulesRegisterMap) {
    const std::vector<std::uint16_t> registers = {2345, 65535, 65436};
    struct Case {
        std::uint16_t start;
        std::size_t first; // slot of the first register
    };
    // The slot is 2 * (start - 1), with start 0 counted as 1. From 12 the registers would go to
    // slots 22, 23 and 24; the last is dropped, as twelve channels have 24 slots.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{12, 22}}) {
        const auto readings = logger::readingsOf(registers, c.start);
        for (std::size_t i = 0; i < readings.size(); ++i) {
            // Stays empty for slots outside the read and for first + 1, because 65535 means no
            // reading.
            std::optional<int> want;
            if (i == c.first) {
                want = 2345;
            } else if (i == c.first + 2) {
                want = -100;
            }
            EXPECT_EQ(readings[i], want) << "start " << c.start << " slot " << i;
        }
    }
    // Past channel 12 nothing is kept.
    for (const auto& reading : logger::readingsOf(registers, 13)) {
        EXPECT_FALSE(reading);
    }
}

} // namespace
