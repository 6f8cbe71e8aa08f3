/*
 * Checks the arithmetic from a serial format and rate to times on the line. characterBits yields
 * the bits per character, lineTicks turns characters into fractional ticks, and lineTime rounds
 * them up to a whole duration. frameSilence is 3.5 characters up to 19200 baud and a fixed 1750 µs
 * above it; burstEndSilence is the longer of that silence and 50 ms.
 */
#include "modbus/rtutiming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ratio>

namespace {

using namespace std::chrono;
using modbus::burstEndSilence;
using modbus::characterBits;
using modbus::frameSilence;
using modbus::lineTicks;
using modbus::lineTime;

// Start, data, parity and stop bits add up: 7E1.5 is 1 + 7 + 1 + 1.5 = 10.5. Halves are exact in a
// double, so the rows can be compared without a tolerance.
TEST(RtuTiming, CharacterBits) {
    struct Case {
        double bits;
        double expected;
    };
    const Case cases[] = {
        {characterBits(), 10},               // 8N1
        {characterBits(8, true, 1), 11},     // 8E1
        {characterBits(8, false, 2), 11},    // 8N2
        {characterBits(7, true, 1.5), 10.5}, // 7E1.5
        {characterBits(5, false, 1), 7},     // 5N1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bits, c.expected);
    }
}

// Unrounded, for a caller that rounds its own way.
TEST(RtuTiming, Ticks) {
    EXPECT_DOUBLE_EQ(lineTicks(1, 10, 9600), 10.0 / 9600);
    EXPECT_DOUBLE_EQ(lineTicks<std::micro>(53, 10, 9600), 55208.0 + 1.0 / 3);
    EXPECT_DOUBLE_EQ(lineTicks<std::nano>(3.5, 11, 19200), 2005208.0 + 1.0 / 3);
    // A rate of 0 yields 0 ticks instead of an infinite result from the division.
    EXPECT_EQ(lineTicks<std::nano>(1, 10, 0), 0.0);
}

// Each row worked out by hand: characters × bits / baud, rounded up to the clock's tick.
TEST(RtuTiming, Table) {
    struct Case {
        const char* what;
        long long got;
        long long expected;
    };
    // Rounding up must not add a tick to an exact result: 10 / 10000 s stays 1000 µs. At 19201
    // baud 3.5 characters would still last about 1823 µs, yet the fixed 1750 applies, which puts
    // the switch right above 19200. At 9600 baud the 3646 µs silence is below 50 ms, so the burst
    // end takes 50000 µs.
    const Case cases[] = {
        // 10 / 9600 s = 1041.67 µs
        {"character 9600 8N1, µs", lineTime<microseconds>(1, 10, 9600).count(), 1042},
        {"character 9600 8N1, ns", lineTime<nanoseconds>(1, 10, 9600).count(), 1041667},
        {"character 10000 8N1, µs (exact)", lineTime<microseconds>(1, 10, 10000).count(), 1000},
        // 53 × 10 / 9600 s = 55208.33 µs: a 24-register reply
        {"53 characters 9600 8N1", lineTime<microseconds>(53, 10, 9600).count(), 55209},
        {"8 characters 19200 8E1", lineTime<microseconds>(8, 11, 19200).count(), 4584},
        {"no rate", lineTime<microseconds>(1, 10, 0).count(), 0},
        {"negative rate", lineTime<nanoseconds>(8, 10, -9600).count(), 0},
        // 3.5 × 10 / 9600 s = 3645.83 µs
        {"silence 9600 8N1, µs", frameSilence<microseconds>(10, 9600).count(), 3646},
        {"silence 9600 8N1, ns", frameSilence<nanoseconds>(10, 9600).count(), 3645834},
        {"silence 9600 8N1, ms", frameSilence<milliseconds>(10, 9600).count(), 4},
        // 3.5 × 11 / 9600 s = 4010.42 µs
        {"silence 9600 8E1", frameSilence<microseconds>(11, 9600).count(), 4011},
        {"silence 1200 8N1", frameSilence<microseconds>(10, 1200).count(), 29167},
        {"silence 19200 8N1, the last that shrinks", frameSilence<microseconds>(10, 19200).count(),
         1823},
        {"silence 19201 8N1, fixed", frameSilence<microseconds>(10, 19201).count(), 1750},
        {"silence 115200 8N1, fixed, ns", frameSilence<nanoseconds>(10, 115200).count(), 1750000},
        {"silence 38400 8E1, fixed", frameSilence<microseconds>(11, 38400).count(), 1750},
        {"silence, no rate", frameSilence<microseconds>(10, 0).count(), 0},
        {"burst end 9600", burstEndSilence<microseconds>(10, 9600).count(), 50000},
        {"burst end 115200", burstEndSilence<nanoseconds>(10, 115200).count(), 50000000},
        // 3.5 × 10 / 300 s = 116.667 ms: longer than the burst silence
        {"burst end 300, µs", burstEndSilence<microseconds>(10, 300).count(), 116667},
        {"burst end 300, ns", burstEndSilence<nanoseconds>(10, 300).count(), 116666667},
        {"burst end 300, ms", burstEndSilence<milliseconds>(10, 300).count(), 117},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

} // namespace
