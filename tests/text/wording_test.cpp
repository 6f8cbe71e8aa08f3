/*
 * Compares finished strings from placeholder filling and from a lookup with and without a
 * translator; the tests share no state.
 */
#include "text/wording.h"

#include <gtest/gtest.h>

namespace {

// Text put in is not searched again: "%1 and %2" filled with "%2" and "b" gives "%2 and b", not "b
// and b".
TEST(Fill, ReplacesEachPlaceholderOnce) {
    using wording::fill;
    // What fill made, and what it should have made.
    const std::pair<std::string, std::string> cases[] = {
        {fill("设备：%1", {"/dev/ttyUSB0"}), "设备：/dev/ttyUSB0"},
        {fill("%2 before %1", {"a", "b"}), "b before a"},
        {fill("%1%1", {"x"}), "xx"},
        {fill("%1 and %2", {"%2", "b"}), "%2 and b"},
        {fill("%1 holds %2", {"%2"}), "%2 holds %2"},
        {fill("100% sure, %9", {}), "100% sure, %9"},
        {fill("ends in %", {"x"}), "ends in %"},
        {fill("%0 is no placeholder", {"x"}), "%0 is no placeholder"},
        {fill("", {"x"}), ""},
    };
    for (const auto& [made, expected] : cases) {
        EXPECT_EQ(made, expected);
    }
}

TEST(In, KeepsTheSourceWithoutATranslator) {
    EXPECT_EQ(wording::in({}, "原因：%1"), "原因：%1");
    // Knows one source text and returns others as they came. The %1 stays in the translation,
    // still to be filled.
    const wording::Translate english = [](const char* source) {
        return std::string(source) == "原因：%1" ? "Reason: %1" : source;
    };
    EXPECT_EQ(wording::in(english, "原因：%1"), "Reason: %1");
}

} // namespace
