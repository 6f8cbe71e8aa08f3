/*
 * Runs a table of RS-485 option texts through parseRs485 and compares the result with the expected
 * value. Accepted values are also written out by formatRs485 and parsed again, so the two
 * functions must agree. Refused texts must give no value and a non-empty error.
 */
#include "serial/rs485.h"

#include <gtest/gtest.h>

namespace serial {
namespace {

using std::chrono::milliseconds;

struct Rs485Case {
    const char* text;
    std::optional<Rs485> expected;
    const char* formatted; // what it reads back as; nullptr when refused
};

TEST(ParseRs485, Table) {
    const std::vector<Rs485Case> cases{
        {"off", Rs485{}, "off"},
        {"high", Rs485{true, true, milliseconds(0), milliseconds(0)}, "high"},
        {"low", Rs485{true, false, milliseconds(0), milliseconds(0)}, "low"},
        {"high,1ms", Rs485{true, true, milliseconds(1), milliseconds(0)}, "high,1ms,0ms"},
        {" low , 0ms , 2ms ", Rs485{true, false, milliseconds(0), milliseconds(2)}, "low,0ms,2ms"},
        {"high,100ms,0.1s", Rs485{true, true, milliseconds(100), milliseconds(100)},
         "high,100ms,100ms"},
        {"", std::nullopt, nullptr},
        {"on", std::nullopt, nullptr},
        {"HIGH", std::nullopt, nullptr},
        {"off,1ms", std::nullopt, nullptr},
        {"high,", std::nullopt, nullptr},
        {"high,1", std::nullopt, nullptr}, // a delay needs its unit
        {"high,101ms", std::nullopt, nullptr},
        {"high,1ms,1ms,1ms", std::nullopt, nullptr},
    };
    for (const Rs485Case& c : cases) {
        const ParsedRs485 parsed = parseRs485(c.text);
        // An ASSERT, because the lines below dereference the parsed value; a mismatch ends the
        // whole test.
        ASSERT_EQ(parsed.rs485.has_value(), c.expected.has_value()) << c.text;
        if (c.expected) {
            EXPECT_EQ(*parsed.rs485, *c.expected) << c.text;
            // The written form is the normal one: "high,1ms" comes back as "high,1ms,0ms", and
            // 0.1s as 100ms.
            EXPECT_EQ(formatRs485(*parsed.rs485), c.formatted) << c.text;
            EXPECT_EQ(parseRs485(c.formatted).rs485, c.expected) << c.text;
        } else {
            EXPECT_FALSE(parsed.error.empty()) << c.text;
        }
    }
}

} // namespace
} // namespace serial
