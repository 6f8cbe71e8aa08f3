#include "text/optiontable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Echoed, Table) {
    struct Case {
        std::string text;
        std::string want;
    };
    const std::string cut = std::string(cli::kEchoed, 'a');
    const Case cases[] = {
        {"", ""},
        {"COM4 and /dev/ttyUSB0", "COM4 and /dev/ttyUSB0"},
        {"Halle Süd 温度", "Halle Süd 温度"},
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b", "csi\\x9b"}, // C1 control, as UTF-8
        {"raw\x9b", "raw\\x9b"},     // C1 control, as a bare byte
        {"rtl\xe2\x80\xae"
         "exe",
         "rtl\\u202eexe"},                   // the mark that turns text around
        {"\xc3", "\\xc3"},                   // a sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf"},          // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {std::string("nul\0x", 5), "nul\\x00x"},
        {cut, cut},
        {cut + "b", cut + "… (81 bytes)"},
        {std::string(900000, 'x'), std::string(cli::kEchoed, 'x') + "… (900000 bytes)"},
        // Cut by characters, never inside one.
        {std::string(cli::kEchoed - 1, 'a') + "üü",
         std::string(cli::kEchoed - 1, 'a') + "ü… (83 bytes)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::echoed(c.text), c.want) << c.text.substr(0, 100);
    }
}

} // namespace
