/*
 * Checks that a list such as 1,2,5-9 expands to station numbers in the order written, and that one
 * bad item voids the whole list.
 */
#include "modbus/stationlist.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

TEST(ParseStationList, Table) {
    struct Case {
        const char* text;
        std::optional<std::vector<int>> want;
    };
    // With limits 1 and 247, 0 and 248 lie just outside. In 1-3,2 the 2 repeats a number the range
    // already gave, so duplicates count across ranges too.
    const Case cases[] = {
        {"1", std::vector{1}},      {"1,2,5-9", std::vector{1, 2, 5, 6, 7, 8, 9}},
        {"7,3", std::vector{7, 3}}, {"4,5-5", std::vector{4, 5}},
        {" 4,5", std::nullopt},     {"1, 2", std::nullopt},
        {"247", std::vector{247}},  {"0", std::nullopt},
        {"248", std::nullopt},      {"9-5", std::nullopt},
        {"1,1", std::nullopt},      {"1-3,2", std::nullopt},
        {"", std::nullopt},         {"1,", std::nullopt},
        {"a", std::nullopt},        {"1-", std::nullopt},
        {"-3", std::nullopt},       {"2.5", std::nullopt},
        {"+3", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modbus::parseStationList(c.text, 1, 247), c.want) << c.text;
    }
}

// The simulator's wider range: every address a module can have.
TEST(ParseStationList, Range) {
    EXPECT_EQ(modbus::parseStationList("250-255", 1, 255),
              (std::vector{250, 251, 252, 253, 254, 255}));
    // The same 250 fits the limit 255 above but not 247.
    EXPECT_EQ(modbus::parseStationList("250", 1, 247), std::nullopt);
}

} // namespace
