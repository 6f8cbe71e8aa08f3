#include "text/optiontable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono;

// The help's defaults: the largest whole unit, and read back by the options as they were
// (up to the longest duration an option takes).
TEST(DurationText, LargestWholeUnitReadBack) {
    struct Case {
        milliseconds duration;
        std::string want;
    };
    const Case cases[] = {
        {milliseconds(0), "0"},         {milliseconds(1), "1ms"},
        {milliseconds(100), "100ms"},   {milliseconds(1000), "1s"},
        {milliseconds(1500), "1500ms"}, {milliseconds(5000), "5s"},
        {minutes(1), "1min"},           {seconds(90), "90s"},
        {minutes(90), "90min"},         {hours(1), "1h"},
        {hours(24 * 30), "720h"},       {cli::kLongestDuration, "2147483647ms"},
        {minutes(61), "61min"},         {milliseconds(3600001), "3600001ms"},
    };
    for (const Case& c : cases) {
        const std::string text = cli::durationText(c.duration);
        EXPECT_EQ(text, c.want) << c.duration.count();
        if (c.duration > milliseconds(0) && c.duration <= cli::kLongestDuration) {
            EXPECT_EQ(cli::parseDuration(text), c.duration) << text;
        }
    }
}

} // namespace
