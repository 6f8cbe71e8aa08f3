/*
 * Checks the store behind the trend: samples are appended with a time, and lines returns one
 * series within a window as runs of points, thinned to a number of columns and broken where a
 * reading is missing. Times come back relative to the first sample, and each test fills its own
 * store.
 */
#include "app/trendstore.h"

#include <gtest/gtest.h>

#include <limits>

using trend::Point;
using trend::Readings;
using Line = trend::Run;
using trend::Store;

namespace {

// Series 0 holds `value`, every other series nothing.
Readings first(std::optional<int> value) {
    Readings r{};
    r[0] = value;
    return r;
}

std::vector<Line> all(const Store& store, int columns) {
    // The end is one past the last time because a window of no width gives no lines, which a
    // single sample at 0 would otherwise run into.
    return store.lines(0, 0, store.lastMs() + 1, columns);
}

} // namespace

TEST(TrendStore, NoReadingAndNoReplyBreakTheLineInsteadOfDrawingZero) {
    Store store;
    store.append(1000, first(2500));
    store.append(2000, first(2600));
    store.append(3000, first(std::nullopt)); // 65535: no reading
    store.append(4000, first(2700));
    store.appendGap(5000); // a request without a reply
    store.append(6000, first(2800));
    EXPECT_EQ(all(store, 1000),
              (std::vector<Line>{{{0, 2500}, {1000, 2600}}, {{3000, 2700}}, {{5000, 2800}}}));
    EXPECT_EQ(store.latest(0), 2800);
    EXPECT_EQ(store.latest(1), std::nullopt);
}

TEST(TrendStore, DecimationKeepsSpikesOfEveryColumnInOrder) {
    Store store;
    // 100 samples in one column: a dip and a spike in the middle.
    for (int i = 0; i < 100; ++i) {
        // A column keeps its first, lowest, highest and last sample, which makes four points of
        // the hundred.
        const int value = i == 30 ? -500 : i == 70 ? 9000 : 2000 + i;
        store.append(i, first(value));
    }
    const auto lines = store.lines(0, 0, 1000, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Line{{0, 2000}, {30, -500}, {70, 9000}, {99, 2099}}));
    const auto span = trend::spanOf(lines);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->low, -500);
    EXPECT_EQ(span->high, 9000);
}

TEST(TrendStore, ADayDecimatesToAFewPointsPerColumn) {
    Store store;
    for (int s = 0; s < 86400; ++s) {
        store.append(std::int64_t{s} * 1000, first(2000 + s % 97));
    }
    const auto lines = store.lines(0, 0, store.lastMs(), 800);
    ASSERT_EQ(lines.size(), 1u);
    // Four points for each of 800 columns, with one column to spare: at most 3204 for 86400
    // samples.
    EXPECT_LE(lines[0].size(), 4u * 801);
    EXPECT_GE(lines[0].size(), 800u);
    EXPECT_LT(store.bytes(), 50u * 1024 * 1024);
}

TEST(TrendStore, AWindowTakesOneSampleOnEitherSideSoLinesReachTheEdges) {
    Store store;
    for (int i = 0; i < 10; ++i) {
        store.append(i * 1000, first(i));
    }
    EXPECT_EQ(store.lines(0, 3500, 5500, 100),
              (std::vector<Line>{{{3000, 3}, {4000, 4}, {5000, 5}, {6000, 6}}}));
    EXPECT_TRUE(store.lines(0, 5000, 5000, 100).empty());
    EXPECT_TRUE(store.lines(24, 0, 5000, 100).empty());
    EXPECT_TRUE(store.lines(0, 0, 5000, 0).empty());
}

TEST(TrendStore, TimeIsSinceTheFirstSampleAndNeverRunsBack) {
    Store store;
    store.append(1'000'000, first(1));
    store.append(1'002'000, first(2));
    // The earlier time is raised to that of the sample before it, so the point lands at 2000 and
    // not below 0.
    store.append(999'000, first(3)); // the clock was set back
    EXPECT_EQ(store.lastMs(), 2000);
    EXPECT_EQ(all(store, 10000), (std::vector<Line>{{{0, 1}, {2000, 2}, {2000, 3}}}));
}

TEST(TrendStore, BeyondItsCapacityTheOldestQuarterGoes) {
    Store store(8);
    for (int i = 0; i < 9; ++i) {
        store.append(i, first(i));
    }
    // The ninth sample drops two of the eight and makes 7. The rest keep their times, so the
    // oldest is still at 2.
    EXPECT_EQ(store.size(), 7u);
    EXPECT_EQ(all(store, 1000).front().front(), (Point{2, 2}));
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_TRUE(all(store, 10).empty());
}
