/*
 * Counts the outcomes of station requests and prints them as a table. StationStats::count sorts
 * one attempt into its counter and passes the time of a good reply to ResponseTimes::add, which
 * raises one bucket on a logarithmic scale instead of keeping the sample. formatStatistics then
 * asks percentile for times, which are therefore bucket middles rather than measured values, and
 * puts the text of outputFigures into the title line. Printing resets no figure, so successive
 * tables show running totals.
 */
#include "logger/stats.h"

#include <cmath>
#include <cstdio>

namespace logger {

namespace {

constexpr double kSmallest = 10.0; // µs
constexpr double kRatio = 1.01;
constexpr int kBuckets = 1853; // 10 µs × 1.01^1852 ≈ 1000 s

int bucketOf(double us) {
    // This also keeps zero away from the logarithm, whose infinite result could not be converted
    // to int.
    if (us <= kSmallest) {
        return 0;
    }
    // 1000 µs gives ln(100) / ln(1.01) = 462.8, so bucket 463, whose middle reads back as 997 µs.
    const int b = static_cast<int>(std::ceil(std::log(us / kSmallest) / std::log(kRatio)));
    // Times beyond the range share the last bucket, which keeps the index inside buckets_.
    return std::min(b, kBuckets - 1);
}

// Bucket b holds times in (10 µs × 1.01^(b-1), 10 µs × 1.01^b]; its middle is within 0.5 %
// of every one of them.
double middle(int bucket) {
    return kSmallest * std::pow(kRatio, bucket - 0.5);
}

std::string msText(const std::optional<std::chrono::microseconds>& time) {
    if (!time) {
        return "-";
    }
    char text[32];
    // Microseconds become milliseconds with one decimal: 1234 gives "1.2".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(time->count()) / 1000.0);
    return text;
}

} // namespace

ResponseTimes::ResponseTimes() : buckets_(kBuckets, 0) {}

void ResponseTimes::add(std::chrono::microseconds time) {
    ++buckets_[static_cast<std::size_t>(bucketOf(static_cast<double>(time.count())))];
    ++count_;
}

std::optional<std::chrono::microseconds> ResponseTimes::percentile(double percent) const {
    if (count_ == 0) {
        return std::nullopt;
    }
    // The nearest-rank sample: the smallest one with at least percent % at or below it.
    const auto rank = static_cast<std::uint64_t>(
        std::max(1.0, std::ceil(percent / 100.0 * static_cast<double>(count_))));
    // Of 10 samples, 50 percent asks for rank 5 and 99 percent for rank 10, the largest. A rank of
    // 0 would match bucket 0 even when that is empty, hence the lower limit of 1.
    std::uint64_t seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += buckets_[static_cast<std::size_t>(b)];
        if (seen >= rank) {
            return std::chrono::microseconds(static_cast<long long>(std::round(middle(b))));
        }
    }
    // Reached when the rank exceeds the samples summed, as with a percent above 100.
    return std::chrono::microseconds(static_cast<long long>(middle(kBuckets - 1)));
}

void StationStats::count(acquisition::Status status,
                         std::optional<std::chrono::microseconds> responseTime) {
    // Nothing was sent while the port was down, so the record must not raise requests or replies.
    if (status == acquisition::Status::Offline) {
        ++offline;
        return;
    }
    ++requests;
    // Any status but a timeout counts as a reply, damaged ones included, so replies plus timeouts
    // equals requests.
    if (status != acquisition::Status::Timeout) {
        ++replies;
    }
    switch (status) {
    case acquisition::Status::Ok:
        if (responseTime) {
            times.add(*responseTime);
        }
        break;
    case acquisition::Status::Timeout:
        ++timeouts;
        break;
    case acquisition::Status::Crc:
        ++crcErrors;
        break;
    case acquisition::Status::Exception:
        ++exceptions;
        break;
    case acquisition::Status::Short:
        ++shortReplies;
        break;
    case acquisition::Status::Invalid:
        ++invalid;
        break;
    case acquisition::Status::GatewayPath:
        ++gatewayPath;
        break;
    case acquisition::Status::GatewayTimeout:
        ++gatewayTimeout;
        break;
    case acquisition::Status::Offline:
        // Already handled by the return above; listed so that the switch names this status too.
        break;
    }
}

std::string outputFigures(std::span<const OutputCounters> outputs) {
    std::string text;
    for (const auto& [name, counters] : outputs) {
        text += ", " + std::to_string(counters.dropped) + " records dropped for " + name;
        // The dropped figure is shown even when zero, the unsent one only when there is something
        // to tell.
        if (counters.unsent > 0) {
            text += " and " + std::to_string(counters.unsent) + " not acknowledged at the end";
        }
    }
    return text;
}

std::string formatStatistics(const Statistics& stats, std::span<const OutputCounters> outputs) {
    std::string text = "rx4480k-log: " + (stats.line.empty() ? "" : "line " + stats.line + ": ") +
                       std::to_string(stats.sweeps) + " sweeps";
    if (stats.sweepTimes.count() > 0) {
        text += " (p50 " + msText(stats.sweepTimes.percentile(50)) + " ms, p99 " +
                msText(stats.sweepTimes.percentile(99)) + " ms)";
    }
    text += ", " + std::to_string(stats.overruns) + " overruns";
    text += outputFigures(outputs);
    // The headings line up with the field widths in the format below, so a column changed in one
    // must change in the other.
    text += "\nstation requests  replies timeouts      crc exceptions    short  invalid   p50 ms   "
            "p99 ms  offline  gw-path gw-timeout   echoes  skipped\n";
    for (const auto& [station, s] : stats.stations) {
        char line[256];
        std::snprintf(
            line, sizeof line,
            "%7d %8llu %8llu %8llu %8llu %10llu %8llu %8llu %8s %8s %8llu %8llu %10llu %8llu "
            "%8llu\n",
            station, static_cast<unsigned long long>(s.requests),
            static_cast<unsigned long long>(s.replies), static_cast<unsigned long long>(s.timeouts),
            static_cast<unsigned long long>(s.crcErrors),
            static_cast<unsigned long long>(s.exceptions),
            static_cast<unsigned long long>(s.shortReplies),
            static_cast<unsigned long long>(s.invalid), msText(s.times.percentile(50)).c_str(),
            msText(s.times.percentile(99)).c_str(), static_cast<unsigned long long>(s.offline),
            static_cast<unsigned long long>(s.gatewayPath),
            static_cast<unsigned long long>(s.gatewayTimeout),
            static_cast<unsigned long long>(s.echoes),
            static_cast<unsigned long long>(s.passedOver));
        text += line;
    }
    return text;
}

} // namespace logger
