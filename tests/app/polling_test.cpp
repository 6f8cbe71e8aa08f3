/*
 * Checks how typed text becomes a polling interval: a number from 50 up to just under 60001,
 * rounded to a whole one, or nothing.
 */
#include "app/polling.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using app::pollingInterval;

const numtext::NumberFormat kPoint{".", "-"};
const numtext::NumberFormat kComma{",", "-"};

TEST(PollingInterval, Table) {
    // The range is tested before rounding, so 49.9 is refused although it would round to 50, and
    // 60000.7 passes and gives 60001. Halves go to the even neighbour: 50.5 gives 50, 51.5 gives
    // 52.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"50", 50},
        {"1000", 1000},
        {"60000", 60000},
        {"50.5", 50},
        {"51.5", 52},
        {"50.6", 51},
        {"999.4", 999},
        {"60000.5", 60000},
        {"60000.7", 60001},
        {"60000.99", 60001},
        {"1e3", 1000},
        {" 200 ", 200},
        {"+75", 75},
        {"5e1", 50},
        {"49.9", std::nullopt},
        {"49", std::nullopt},
        {"60001", std::nullopt},
        {"-100", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"1e999", std::nullopt},
        {"100,5", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(pollingInterval(text, kPoint), want) << '"' << text << '"';
    }
}

TEST(PollingInterval, CommaLocale) {
    EXPECT_EQ(pollingInterval("100,5", kComma), 100);
    EXPECT_EQ(pollingInterval("101,5", kComma), 102);
    EXPECT_EQ(pollingInterval("100.5", kComma), std::nullopt);
}

} // namespace
