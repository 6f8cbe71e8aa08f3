#include "acquisition/reply.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using acquisition::Bytes;
using acquisition::Status;

// "01 03 04" to bytes.
acquisition::Bytes hex(const std::string& text) {
    acquisition::Bytes bytes;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return bytes;
}

TEST(ReadOutcome, Table) {
    struct Case {
        const char* bytes;
        acquisition::Status status;
    };
    const Case cases[] = {
        {"", acquisition::Status::Timeout},
        {"01 03 04 09 c4 ff ff b9 e2", acquisition::Status::Ok},
        {"01 03 04 09 c4 ff ff b9 e3", acquisition::Status::Crc},
        {"01 03 04 09 c4 ff ff", acquisition::Status::Short},
        {"01", acquisition::Status::Short},
        {"01 83 02 c0 f1", acquisition::Status::Exception},
        {"01 83 02 c0 f0", acquisition::Status::Crc},
        {"01 03 04 09 c4 ff ff b9 e2 00", acquisition::Status::Invalid}, // more than a reply
    };
    for (const Case& c : cases) {
        EXPECT_EQ(acquisition::readOutcome({1, 3, 0, 2}, hex(c.bytes)).status, c.status) << c.bytes;
    }
    // Sound frames that answer another request.
    EXPECT_EQ(acquisition::readOutcome({2, 3, 0, 2}, hex("01 03 04 09 c4 ff ff b9 e2")).status,
              acquisition::Status::Invalid);
    EXPECT_EQ(acquisition::readOutcome({1, 4, 0, 2}, hex("01 03 04 09 c4 ff ff b9 e2")).status,
              acquisition::Status::Invalid);
    EXPECT_EQ(acquisition::readOutcome({1, 3, 0, 3}, hex("01 03 04 09 c4 ff ff b9 e2")).status,
              acquisition::Status::Short);
}

TEST(ReadOutcome, RegistersAndExceptionCode) {
    const auto ok = acquisition::readOutcome({1, 3, 0, 2}, hex("01 03 04 4e 20 ff 9c ad 48"));
    ASSERT_EQ(ok.status, acquisition::Status::Ok);
    EXPECT_EQ(ok.registers, (std::vector<std::uint16_t>{20000, 65436}));
    const auto refused = acquisition::readOutcome({1, 3, 0, 2}, hex("01 83 02 c0 f1"));
    EXPECT_EQ(refused.exceptionCode, 2);
    EXPECT_TRUE(refused.registers.empty());
}

// A record kept over a read's attempts takes the last verdict whole: a refusal's code does not
// outlive it.
TEST(ApplyVerdict, StatusAndExceptionCode) {
    acquisition::Record record;
    acquisition::applyVerdict(record,
                              acquisition::readOutcome({1, 3, 0, 2}, hex("01 83 0b 00 f7")));
    EXPECT_EQ(record.status, acquisition::Status::GatewayTimeout);
    EXPECT_EQ(record.exceptionCode, std::optional<std::uint8_t>(11));
    acquisition::applyVerdict(
        record, acquisition::readOutcome({1, 3, 0, 2}, hex("01 03 04 4e 20 ff 9c ad 48")));
    EXPECT_EQ(record.status, acquisition::Status::Ok);
    EXPECT_EQ(record.exceptionCode, std::nullopt);
    acquisition::applyVerdict(record, acquisition::readOutcome({1, 3, 0, 2}, {}));
    EXPECT_EQ(record.status, acquisition::Status::Timeout);
}

TEST(ReadingsOf, TheModulesRegisterMap) {
    const std::vector<std::uint16_t> registers = {2345, 65535, 65436};
    struct Case {
        std::uint16_t start;
        std::size_t first; // slot of the first register
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{12, 22}}) {
        const auto readings = acquisition::readingsOf(registers, c.start);
        for (std::size_t i = 0; i < readings.size(); ++i) {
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
    for (const auto& reading : acquisition::readingsOf(registers, 13)) {
        EXPECT_FALSE(reading);
    }
}

} // namespace
