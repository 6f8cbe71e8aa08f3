#include "modbus/replystart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using modbus::Echo;

std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

const std::string kRequest = "010300000002c40b";

struct StartCase {
    const char* name;
    std::string received;
    Echo echo;
    std::optional<std::uint8_t> station;
    std::size_t echoLength;
    std::size_t skipped;
    bool waiting;
};

TEST(FindReplyStart, Table) {
    const StartCase cases[] = {
        {"a reply alone", "01030409c4ffffb9e2", Echo::Auto, 1, 0, 0, false},
        {"the echo, then the reply", kRequest + "0103", Echo::Auto, 1, 8, 0, false},
        {"the echo alone", kRequest, Echo::Auto, 1, 8, 0, false},
        {"part of the echo: still to tell", "0103000000", Echo::Auto, 1, 0, 0, true},
        {"parts equal up to the byte count", "010304", Echo::Auto, 1, 0, 0, false},
        {"an exception, not the echo", "018302c0f1", Echo::Auto, 1, 0, 0, false},
        {"echo off", kRequest + "0103", Echo::Off, 1, 0, 0, false},
        {"echo on takes what is there",
         "0000000000000000"
         "0103",
         Echo::On, 1, 8, 0, false},
        {"echo on waits for all of it", "0103", Echo::On, 1, 0, 0, true},
        {"a stray 00", "0001030409", Echo::Auto, 1, 0, 1, false},
        {"a stray ff after the echo", kRequest + "ff0103", Echo::Auto, 1, 8, 1, false},
        {"the station, then no function of its", "0101030409", Echo::Auto, 1, 0, 1, false},
        {"the station alone: the echo's start", "01", Echo::Auto, 1, 0, 0, true},
        {"the station alone: it may start one", "01", Echo::Off, 1, 0, 0, false},
        {"nothing that starts a reply", "00ff7e", Echo::Auto, 1, 0, 3, false},
        {"no station known: nothing passed over", "00ff7e", Echo::Auto, std::nullopt, 0, 0, false},
        {"nothing yet", "", Echo::Auto, 1, 0, 0, true},
    };
    const auto request = hex(kRequest);
    for (const StartCase& c : cases) {
        const auto got = modbus::findReplyStart(request, hex(c.received), c.echo, c.station, 3);
        EXPECT_EQ(got.echo, c.echoLength) << c.name;
        EXPECT_EQ(got.skipped, c.skipped) << c.name;
        EXPECT_EQ(got.waiting, c.waiting) << c.name;
    }
}

TEST(FindLaterReply, FoundByItsCrcOnly) {
    const modbus::RegisterRead read{1, 3, 0, 2};
    const std::string whole = "01030409c4ffffb9e2";
    struct Case {
        const char* name;
        std::string received;
        std::optional<std::size_t> at;
        std::optional<std::size_t> pendingAt;
    };
    const std::optional<std::size_t> none;
    const Case cases[] = {
        {"after a look-alike start", "0103" + whole, 2, none},
        {"an exception after a look-alike", "0103018302c0f1", 2, none},
        {"a bad frame, nothing after", "01030409c4ffffb9e3", none, none},
        {"a possible start not all in", "01030409c4ffffb9e30103", none, 9},
        {"the station alone at the end", "0009c401", none, 3},
        {"a look-alike whose CRC fails", "010301030409c4ffffb9e3", none, none},
        {"another station's frame is none", "010302030409c4ffff", none, none},
    };
    for (const Case& c : cases) {
        const auto got = modbus::findLaterReply(read, hex(c.received));
        EXPECT_EQ(got.at, c.at) << c.name;
        EXPECT_EQ(got.pendingAt, c.pendingAt) << c.name;
    }
}

} // namespace
