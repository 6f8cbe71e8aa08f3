#include "text/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the discovery configs, /api/live and /api/lines have always written.
TEST(JsonString, Table) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"COM4", R"("COM4")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\ports\com4)", R"("C:\\ports\\com4")"},
        {"\\\"", R"("\\\"")"},
        {"a\nb\rc\td", R"("a\u000ab\u000dc\u0009d")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x1b[2J\x1f", R"("\u001b[2J\u001f")"},
        {"del\x7f", "\"del\x7f\""},                     // not a control JSON escapes
        {"Halle Süd 温度 °C", "\"Halle Süd 温度 °C\""}, // UTF-8 as it is
        {"raw\x9b\xc3", "\"raw\x9b\xc3\""},             // bytes that are no UTF-8, as they are
        {"/", R"("/")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsontext::jsonString(c.text), c.want) << c.text;
    }
}

} // namespace
