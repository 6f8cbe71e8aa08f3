/*
 * Checks the parsing of text into doubles and the rounding of halves to even against tables of
 * expected results. Parsed values go through expectSame(), which compares whether there is a
 * number, its value and its sign. The main table runs each text under a point and a comma format,
 * and smaller tests cover the default format, separators of several bytes and the limits of a
 * double.
 */
#include "text/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using numtext::NumberFormat;
using numtext::parseNumber;

// The decimal separator comes first, then the minus sign.
const NumberFormat kPoint{".", "-"};
const NumberFormat kComma{",", "-"};
// Arabic decimal separator U+066B and minus sign U+2212: both several bytes in UTF-8.
const NumberFormat kWide{"\xD9\xAB", "\xE2\x88\x92"};

struct Case {
    std::string text;
    // An expected none means the text must be refused under that format, as "1.5" is under kComma.
    std::optional<double> point; // under kPoint
    std::optional<double> comma; // under kComma
};

constexpr std::nullopt_t none = std::nullopt;

void expectSame(const std::optional<double>& got, const std::optional<double>& want,
                const std::string& text) {
    // A failed ASSERT leaves only this helper: an empty optional is never dereferenced below, and
    // the caller's loop goes on with the next case.
    ASSERT_EQ(got.has_value(), want.has_value()) << '"' << text << '"';
    if (want) {
        EXPECT_EQ(*got, *want) << '"' << text << '"';
        // -0.0 equals 0.0, so the comparison above would let a lost sign pass; "-0" and "-1e-400"
        // depend on this line.
        EXPECT_EQ(std::signbit(*got), std::signbit(*want)) << '"' << text << '"';
    }
}

TEST(ParseNumber, PointAndCommaLocales) {
    // Spaces and tabs may surround a number, but "1\n" and "1 2" are refused, and so is "1,000.5",
    // as digits are not grouped. Exponents with too many digits for an integer type still need the
    // right outcome: 1e99999999999999999999999 is no number, the same with a minus in the exponent
    // is 0.0, and 0e99999 stays 0.0.
    const std::vector<Case> cases = {
        {"0", 0.0, 0.0},
        {"42", 42.0, 42.0},
        {"007", 7.0, 7.0},
        {"1.5", 1.5, none},
        {"1,5", none, 1.5},
        {".5", 0.5, none},
        {",5", none, 0.5},
        {"5.", 5.0, none},
        {"5,", none, 5.0},
        {"-2.25", -2.25, none},
        {"-2,25", none, -2.25},
        {"+3", 3.0, 3.0},
        {"-0", -0.0, -0.0},
        {"  24", 24.0, 24.0},
        {"24  ", 24.0, 24.0},
        {"\t 1 \t", 1.0, 1.0},
        {"1e3", 1000.0, 1000.0},
        {"1E3", 1000.0, 1000.0},
        {"2.5e-1", 0.25, none},
        {"2,5e-1", none, 0.25},
        {"1e+2", 100.0, 100.0},
        {"-1e2", -100.0, -100.0},
        {".5e1", 5.0, none},
        {"0.1", 0.1, none},
        {"123456789012345678901234567890", 123456789012345678901234567890.0,
         123456789012345678901234567890.0},
        {"1.7976931348623157e308", 1.7976931348623157e308, none},
        {"4.9e-324", 4.9e-324, none},
        // Too large for a double: no number. Too small: zero, keeping the sign.
        {"1e999", none, none},
        {"-1e999", none, none},
        {"1.8e308", none, none},
        {"1e-400", 0.0, 0.0},
        {"-1e-400", -0.0, -0.0},
        {"0.0000000000000000000001e-400", 0.0, none},
        {"1e99999999999999999999999", none, none},
        {"1e-99999999999999999999999", 0.0, 0.0},
        {"0e99999", 0.0, 0.0},
        {"", none, none},
        {"   ", none, none},
        {"\t", none, none},
        {"abc", none, none},
        {"1,2,3", none, none},
        {"1.2.3", none, none},
        {"0x10", none, none},
        {"1e", none, none},
        {"1e+", none, none},
        {"e5", none, none},
        {".", none, none},
        {",", none, none},
        {"-", none, none},
        {"+", none, none},
        {"--1", none, none},
        {"+-1", none, none},
        {"1-", none, none},
        {"1 2", none, none},
        {"- 1", none, none},
        {"1e2.5", none, none},
        {"1e2e3", none, none},
        {"inf", none, none},
        {"nan", none, none},
        {"infinity", none, none},
        {"1\n", none, none},
        {"1,000.5", none, none},
        {"\xE2\x88\x92"
         "1",
         none, none}, // U+2212 is not this locale's minus
    };
    for (const Case& c : cases) {
        expectSame(parseNumber(c.text, kPoint), c.point, c.text + " under '.'");
        expectSame(parseNumber(c.text, kComma), c.comma, c.text + " under ','");
    }
}

TEST(ParseNumber, DefaultFormatIsPoint) {
    expectSame(parseNumber("1.5"), 1.5, "1.5");
    expectSame(parseNumber("1,5"), none, "1,5");
}

TEST(ParseNumber, MultiByteSeparators) {
    // The ASCII minus works beside the format's own, and the wide minus also counts in an
    // exponent, giving 0.01. Literals are split after an escape because a hex escape takes in
    // every hex digit that follows, so a 5 right after \xAB would become part of it.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"1\xD9\xAB"
         "5",
         1.5},
        {"\xE2\x88\x92"
         "1\xD9\xAB"
         "5",
         -1.5},
        {"-1\xD9\xAB"
         "5",
         -1.5},
        {"+2", 2.0},
        {"1e\xE2\x88\x92"
         "2",
         0.01},
        {"\xD9\xAB"
         "25",
         0.25},
        {"1.5", none},
        {"1,5", none},
        {"1\xD9", none}, // separator cut short
        {"1\xD9\xAB\xD9\xAB"
         "5",
         none},
        {"\xE2\x88\x92\xE2\x88\x92"
         "1",
         none},
        {"\xE2\x88\x92", none},
    };
    for (const auto& [text, want] : cases) {
        expectSame(parseNumber(text, kWide), want, text);
    }
}

TEST(ParseNumber, NeverGivesNanOrInfinity) {
    // The texts lie around both ends of the range: the largest double is about 1.8e308, so 1e308
    // fits and 9e308 does not. A refusal passes here; only a value that is not finite fails.
    for (const std::string text : {"1e308", "9e308", "1e309", "-9e999", "1e-324", "99999e304"}) {
        const auto value = parseNumber(text, kPoint);
        if (value) {
            EXPECT_TRUE(std::isfinite(*value)) << text;
        }
    }
    // The exponent alone is in range, but the digits lift the value to 9.9999e308, which is too
    // large.
    expectSame(parseNumber("99999e304", kPoint), none, "99999e304");
    expectSame(parseNumber("1e308", kPoint), 1e308, "1e308");
}

TEST(RoundHalfEven, Table) {
    // Halves go to the even neighbour: 1.5 and 2.5 both give 2. The last case is 2^52 + 1, where
    // doubles have no fraction left: adding 0.5 and rounding down would give 4503599627370498
    // instead of the number itself. 1e300 is far beyond any 64-bit integer, so a cast to one would
    // not do.
    const std::vector<std::pair<double, double>> cases = {
        {0.0, 0.0},     {0.4, 0.0},         {0.5, 0.0},
        {0.6, 1.0},     {1.5, 2.0},         {2.5, 2.0},
        {3.5, 4.0},     {2.4999, 2.0},      {-0.5, 0.0},
        {-1.5, -2.0},   {-2.5, -2.0},       {-2.6, -3.0},
        {50.5, 50.0},   {60000.5, 60000.0}, {60000.7, 60001.0},
        {1e300, 1e300}, {-1e300, -1e300},   {4503599627370497.0, 4503599627370497.0},
    };
    for (const auto& [in, want] : cases) {
        // Plain equality, so the sign of a zero is left open: -0.5 may give 0.0 or -0.0.
        EXPECT_EQ(numtext::roundHalfEven(in), want) << in;
    }
}

} // namespace
