/*
 * Checks the parser for line settings against its formatter, and the parser for a bare baud rate
 * beside them. One table pairs accepted text with its value and with the single spelling the
 * formatter writes; another holds text that must be refused. Loops then go through whole
 * combinations, strings assembled from good and bad fields, and a good string damaged at random.
 * Most checks close the circle: what was parsed is formatted and parsed again, and must be equal.
 * The tests share no state, so their order does not matter.
 */
#include "transport/linesettings.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace transport {

namespace {

// The canonical text may differ from the input: "1200,o,6,1.5" is accepted, but is written back
// with a capital O, and "019200" loses its leading zero.
struct Valid {
    std::string_view text;
    LineSettings settings;
    std::string_view canonical;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Valid.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Valid& c, std::ostream* os) {
    *os << testing::PrintToString(c.text);
}

class ValidLineSettings : public testing::TestWithParam<Valid> {};

TEST_P(ValidLineSettings, ParsesAndFormatsBack) {
    const auto& c = GetParam();
    const auto parsed = parseLineSettings(c.text);
    // An assertion that ends the test, because the next lines dereference the optional.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.settings);
    EXPECT_EQ(formatLineSettings(*parsed), c.canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValidLineSettings,
    testing::Values(
        Valid{"19200,N,8,1", {19200, Parity::None, 8, StopBits::One}, "19200,N,8,1"},
        Valid{"9600,n,8,1", {9600, Parity::None, 8, StopBits::One}, "9600,N,8,1"},
        Valid{"4800,E,7,2", {4800, Parity::Even, 7, StopBits::Two}, "4800,E,7,2"},
        Valid{"1200,o,6,1.5", {1200, Parity::Odd, 6, StopBits::OneAndHalf}, "1200,O,6,1.5"},
        Valid{"110,M,5,1", {110, Parity::Mark, 5, StopBits::One}, "110,M,5,1"},
        Valid{"1,s,8,2", {1, Parity::Space, 8, StopBits::Two}, "1,S,8,2"},
        Valid{"2147483647,N,8,1", {2147483647, Parity::None, 8, StopBits::One}, "2147483647,N,8,1"},
        // Leading zeros are still a decimal number.
        Valid{"019200,N,8,1", {19200, Parity::None, 8, StopBits::One}, "19200,N,8,1"}));

class InvalidLineSettings : public testing::TestWithParam<std::string_view> {};

TEST_P(InvalidLineSettings, IsRefused) {
    EXPECT_FALSE(parseLineSettings(GetParam()).has_value());
}

using namespace std::string_view_literals;

// The sv suffix takes the length from the literal, so the row with \0 in its rate reaches the
// parser whole; as a plain C string it would end after "9600". 2147483648 is one more than a
// 32-bit signed rate can hold, and the twenty-digit rate is beyond 64 bits too.
INSTANTIATE_TEST_SUITE_P(Table, InvalidLineSettings,
                         testing::Values(
                             // rate
                             ""sv, "0,N,8,1"sv, "00,N,8,1"sv, "-9600,N,8,1"sv, "+9600,N,8,1"sv,
                             " 9600,N,8,1"sv, "9600 ,N,8,1"sv, "2147483648,N,8,1"sv,
                             "99999999999999999999,N,8,1"sv, "9600.5,N,8,1"sv, "0x10,N,8,1"sv,
                             ",N,8,1"sv, "9600\0,N,8,1"sv,
                             // parity
                             "9600,X,8,1"sv, "9600,NN,8,1"sv, "9600,,8,1"sv, "9600, N,8,1"sv,
                             // data bits
                             "9600,N,4,1"sv, "9600,N,9,1"sv, "9600,N,08,1"sv, "9600,N,,1"sv,
                             "9600,N,-8,1"sv,
                             // stop bits
                             "9600,N,8,0"sv, "9600,N,8,3"sv, "9600,N,8,1.0"sv, "9600,N,8,1.50"sv,
                             "9600,N,8,"sv, "9600,N,8,1 "sv,
                             // field count
                             "9600"sv, "9600,N"sv, "9600,N,8"sv, "9600,N,8,1,"sv, "9600,N,8,1,1"sv,
                             ",,,"sv, "9600;N;8;1"sv));

// 5 parities, 4 data bit counts and 3 stop bit settings make 60 combinations, those unusual on
// real hardware included: the text form does not judge whether a combination makes sense.
TEST(LineSettings, EveryCombinationRoundTrips) {
    for (const auto parity :
         {Parity::None, Parity::Even, Parity::Odd, Parity::Mark, Parity::Space}) {
        for (int bits = 5; bits <= 8; ++bits) {
            for (const auto stop : {StopBits::One, StopBits::OneAndHalf, StopBits::Two}) {
                const LineSettings settings{57600, parity, bits, stop};
                // Compares an optional with a plain value: a refused string gives an empty
                // optional, which equals no settings, so refusal fails here without a check of its
                // own.
                EXPECT_EQ(parseLineSettings(formatLineSettings(settings)), settings)
                    << formatLineSettings(settings);
            }
        }
    }
}

// Strings put together from good and bad fields, with the answer known from the parts.
TEST(LineSettings, AssembledStrings) {
    struct Field {
        std::string_view text;
        bool good;
    };
    // Each list mixes good fields with near misses, such as "1." and "15" beside "1.5". The flag
    // says whether the field is valid alone; a field must not contain a comma, or it would change
    // the field count and the flags would no longer foretell the answer.
    const std::vector<Field> rates{{"9600", true}, {"1", true},           {"0", false},
                                   {"-1", false},  {"+9600", false},      {"", false},
                                   {" 96", false}, {"2147483648", false}, {"96a", false}};
    const std::vector<Field> parities{{"N", true}, {"e", true}, {"O", true},  {"m", true},
                                      {"S", true}, {"", false}, {"x", false}, {"NE", false}};
    const std::vector<Field> bits{{"5", true},  {"8", true}, {"4", false},
                                  {"9", false}, {"", false}, {"77", false}};
    const std::vector<Field> stops{{"1", true},   {"1.5", true}, {"2", true},  {"0", false},
                                   {"1.", false}, {"", false},   {"15", false}};
    int accepted = 0;
    for (const auto& r : rates) {
        for (const auto& p : parities) {
            for (const auto& b : bits) {
                for (const auto& s : stops) {
                    const std::string text = std::string(r.text) + "," + std::string(p.text) + "," +
                                             std::string(b.text) + "," + std::string(s.text);
                    // One bad field is enough to spoil the string, whatever the other three are.
                    // This covers 9 * 8 * 6 * 7 = 3024 strings, including those with several bad
                    // fields.
                    const bool good = r.good && p.good && b.good && s.good;
                    const auto parsed = parseLineSettings(text);
                    ASSERT_EQ(parsed.has_value(), good) << text;
                    // A fifth field is refused even after four good ones: "9600,N,8,1" passes,
                    // "9600,N,8,1,1" does not.
                    EXPECT_FALSE(parseLineSettings(text + ",1").has_value()) << text;
                    if (good) {
                        ++accepted;
                        EXPECT_EQ(parseLineSettings(formatLineSettings(*parsed)), parsed);
                    }
                }
            }
        }
    }
    // The good fields per list: 2 rates, 5 parities, 2 data bit counts, 3 stop bit settings, so 60
    // strings. The count has to follow when a good field is added to a list; it also shows that
    // the accepting branch was really reached.
    EXPECT_EQ(accepted, 2 * 5 * 2 * 3);
}

// Random bytes: nothing may crash (the sanitizer build runs this too), and whatever is accepted
// is a usable setting that formats back to itself.
TEST(LineSettings, RandomTextIsSafe) {
    // A fixed seed, so that a failing text turns up again on the next run with the same standard
    // library.
    std::mt19937 generator(20240611);
    std::uniform_int_distribution<int> anyByte(0, 255);
    // Up to four edits. With none the base string goes in unchanged, so the accepting branch below
    // is sure of some input.
    std::uniform_int_distribution<std::size_t> length(0, 4);
    const std::string base = "19200,N,8,1";
    for (int i = 0; i < 50000; ++i) {
        std::string text = base;
        // A few random bytes written over, inserted into or cut out of a good string.
        for (std::size_t n = length(generator); n > 0; --n) {
            // The upper bound is inclusive, so the position may be one past the end: there an
            // insertion appends, while overwriting and erasing are skipped by their guards. The
            // range is taken anew for each edit because the length changes. Four erasures still
            // leave 7 of the 11 characters.
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, text.size())(generator);
            const char c = static_cast<char>(anyByte(generator));
            switch (anyByte(generator) % 3) {
            case 0:
                if (at < text.size()) {
                    text[at] = c;
                }
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            default:
                if (at < text.size()) {
                    text.erase(at, 1);
                }
            }
        }
        // A refusal is a fine answer here and is not checked. An accepted text must lie in the
        // ranges and survive the round trip, though it may differ from the base, as when an edit
        // turns 19200 into 1920.
        if (const auto parsed = parseLineSettings(text)) {
            EXPECT_GT(parsed->baud, 0) << text;
            EXPECT_GE(parsed->dataBits, 5) << text;
            EXPECT_LE(parsed->dataBits, 8) << text;
            EXPECT_EQ(parseLineSettings(formatLineSettings(*parsed)), parsed) << text;
        }
    }
}

struct Rate {
    std::int32_t rate;
    std::string_view text;
};

// Shows the rate as a number in failure messages; found through the namespace of Rate, like the
// printer for Valid.
void PrintTo(const Rate& c, std::ostream* os) {
    *os << c.rate;
}

class SettingsForRate : public testing::TestWithParam<Rate> {};

TEST_P(SettingsForRate, DigitsThenN81) {
    EXPECT_EQ(settingsForRate(GetParam().rate), GetParam().text);
}

// Zero and negative rates are written out like the others, since this formatter does not check
// them. The lowest 32-bit value is a case of its own: its negation does not fit the type, so code
// that writes a minus and then negates would overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsForRate,
    testing::Values(Rate{19200, "19200,N,8,1"}, Rate{9600, "9600,N,8,1"}, Rate{0, "0,N,8,1"},
                    Rate{-5, "-5,N,8,1"},
                    Rate{std::numeric_limits<std::int32_t>::max(), "2147483647,N,8,1"},
                    Rate{std::numeric_limits<std::int32_t>::min(), "-2147483648,N,8,1"}));

TEST(SettingsForRate, PositiveRatesParseBack) {
    for (const std::int32_t rate : {1, 300, 19200, 115200, 2147483647}) {
        const auto parsed = parseLineSettings(settingsForRate(rate));
        ASSERT_TRUE(parsed.has_value()) << rate;
        // The inner parentheses keep the commas of the braced value from being read as separate
        // macro arguments.
        EXPECT_EQ(*parsed, (LineSettings{rate, Parity::None, 8, StopBits::One}));
    }
    // The refusal comes from the parser: the text made for rate 0 is "0,N,8,1", well formed but
    // out of range.
    EXPECT_FALSE(parseLineSettings(settingsForRate(0)).has_value());
    EXPECT_FALSE(parseLineSettings(settingsForRate(-9600)).has_value());
}

TEST(BaudRate, PlainPositiveDigitsOnly) {
    // An empty pair of braces as the second member is an empty optional: the text must be refused.
    const std::pair<std::string_view, std::optional<std::int32_t>> cases[] = {
        {"9600", 9600},
        {"4800", 4800},
        {"1", 1},
        {"2147483647", 2147483647},
        {"2147483648", {}},
        {"0", {}},
        {"-9600", {}},
        {"+9600", {}},
        {" 9600", {}},
        {"9600 ", {}},
        {"9,600", {}},
        {"0x2580", {}},
        {"", {}},
        {"fast", {}},
        {"00019200", 19200},
    };
    // The text is printed quoted, so that an empty string or a stray space can be seen in the
    // message.
    for (const auto& [text, rate] : cases) {
        EXPECT_EQ(parseBaudRate(text), rate) << testing::PrintToString(text);
    }
}

} // namespace
} // namespace transport
