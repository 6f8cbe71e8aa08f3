/*
 * Keeps samples in parallel arrays, one of times and one per series, and thins them into drawable
 * runs on request. Samples enter through append, which holds the times in non-decreasing order and
 * writes kGap where a reading is absent, so that an index means the same sample in every array.
 * lines relies on that order for its binary search, then feeds the samples through a Column, whose
 * points go to the current run at each column's end or gap.
 */
#include "app/trendstore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trend {

namespace {

// A gap in a series; no reading of the module comes near it.
constexpr std::int32_t kGap = std::numeric_limits<std::int32_t>::min();

// One column's points in the order they came: first, lowest and highest, last.
class Column {
public:
    void add(double ms, int value) {
        if (count_ == 0) {
            first_ = low_ = high_ = last_ = {ms, value};
        } else {
            if (value < low_.value) {
                low_ = {ms, value};
            }
            if (value > high_.value) {
                high_ = {ms, value};
            }
            last_ = {ms, value};
        }
        ++count_;
    }
    bool empty() const { return count_ == 0; }
    // Gives at most four points, the extremes in order of time, and leaves out one equal to the
    // point before it. The values 5, 9, 2, 7 come out unchanged; a lone sample gives one point,
    // not four.
    void flushInto(Run& run) {
        if (count_ == 0) {
            return;
        }
        Point middle[2] = {low_, high_};
        if (middle[0].ms > middle[1].ms) {
            std::swap(middle[0], middle[1]);
        }
        for (const Point& p : {first_, middle[0], middle[1], last_}) {
            if (run.empty() || run.back() != p) {
                run.push_back(p);
            }
        }
        count_ = 0;
    }

private:
    Point first_{}, low_{}, high_{}, last_{};
    int count_ = 0;
};

} // namespace

// At least 4, so that the quarter dropOldest removes is never zero samples.
Store::Store(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 4)) {}

void Store::append(std::int64_t ms, const Readings& readings) {
    if (times_.empty()) {
        origin_ = ms;
    }
    // Room is made before the push, so the size never passes the capacity; a quarter at a time,
    // because each erase shifts all that stays.
    if (times_.size() >= capacity_) {
        dropOldest();
    }
    const std::int64_t since = ms - origin_;
    // With 5000 stored last, a time of 3000 is stored as 5000: firstAt needs sorted times.
    times_.push_back(times_.empty() ? std::max<std::int64_t>(since, 0)
                                    : std::max(since, times_.back()));
    for (int s = 0; s < kSeries; ++s) {
        const auto& reading = readings[static_cast<std::size_t>(s)];
        values_[static_cast<std::size_t>(s)].push_back(reading ? *reading : kGap);
    }
}

void Store::appendGap(std::int64_t ms) {
    append(ms, Readings{});
}

void Store::clear() {
    times_.clear();
    for (auto& v : values_) {
        v.clear();
    }
}

void Store::dropOldest() {
    const auto drop = static_cast<std::ptrdiff_t>(capacity_ / 4);
    times_.erase(times_.begin(), times_.begin() + drop);
    for (auto& v : values_) {
        v.erase(v.begin(), v.begin() + drop);
    }
}

double Store::lastMs() const {
    return times_.empty() ? 0.0 : static_cast<double>(times_.back());
}

std::optional<int> Store::latest(int series) const {
    const auto& v = values_[static_cast<std::size_t>(series)];
    if (v.empty() || v.back() == kGap) {
        return std::nullopt;
    }
    return v.back();
}

std::size_t Store::bytes() const {
    std::size_t total = times_.capacity() * sizeof(std::int64_t);
    for (const auto& v : values_) {
        total += v.capacity() * sizeof(std::int32_t);
    }
    return total;
}

std::size_t Store::firstAt(double ms) const {
    const auto at =
        std::lower_bound(times_.begin(), times_.end(), ms,
                         [](std::int64_t t, double m) { return static_cast<double>(t) < m; });
    return static_cast<std::size_t>(at - times_.begin());
}

std::vector<Run> Store::lines(int series, double fromMs, double toMs, int columns) const {
    std::vector<Run> runs;
    // Written as a negation so that a NaN bound is refused too.
    if (times_.empty() || columns < 1 || !(toMs > fromMs) || series < 0 || series >= kSeries) {
        return runs;
    }
    const auto& values = values_[static_cast<std::size_t>(series)];
    std::size_t begin = firstAt(fromMs);
    begin = begin > 0 ? begin - 1 : 0;
    const std::size_t stop = std::min(firstAt(toMs) + 1, times_.size());
    const double width = (toMs - fromMs) / columns;

    // Where the column of a time ends; worked out only when a sample passes it, so that the
    // samples between cost a comparison each.
    const auto columnEnd = [fromMs, width](double ms) {
        // With fromMs 100 and a width of 10, a sample at 125 gets 130. One before the range, at
        // 95, gets 100, so it is not merged with the samples inside.
        return fromMs + (std::floor((ms - fromMs) / width) + 1) * width;
    };
    Column column;
    double endsAt = std::numeric_limits<double>::lowest();
    bool broken = true;
    for (std::size_t i = begin; i < stop; ++i) {
        const std::int32_t value = values[i];
        if (value == kGap) {
            // A filled column implies a run, as the first sample after a gap opens one;
            // runs.back() relies on that.
            if (!column.empty()) {
                column.flushInto(runs.back());
            }
            broken = true;
            continue;
        }
        const auto ms = static_cast<double>(times_[i]);
        if (broken) {
            runs.emplace_back();
            broken = false;
            endsAt = columnEnd(ms);
        } else if (ms >= endsAt) {
            column.flushInto(runs.back());
            endsAt = columnEnd(ms);
        }
        column.add(ms, value);
    }
    if (!column.empty()) {
        column.flushInto(runs.back());
    }
    return runs;
}

// soFar carries the span of earlier lines, so several series can be folded into one.
std::optional<Span> spanOf(const std::vector<Run>& lines, std::optional<Span> soFar) {
    for (const Run& run : lines) {
        for (const Point& p : run) {
            if (!soFar) {
                soFar = Span{p.value, p.value};
            } else {
                soFar->low = std::min(soFar->low, p.value);
                soFar->high = std::max(soFar->high, p.value);
            }
        }
    }
    return soFar;
}

} // namespace trend
