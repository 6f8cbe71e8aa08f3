#include "logger/calibration.h"

#include "logger/logoptions.h"
#include "text/number.h"

#include <algorithm>
#include <cmath>

namespace logger {

namespace {

constexpr int kLargestOffset = 5000; // ±50.00: a probe off by more wants replacing
constexpr double kSmallestGain = 0.5;
constexpr double kLargestGain = 2.0;

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            break;
        }
        text.remove_prefix(start);
        const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
        found.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return found;
}

// The quantity whose key `word` is ("t", "h").
std::optional<int> quantityNamed(std::string_view word) {
    for (int q = 0; q < rx4480k::kQuantities; ++q) {
        if (rx4480k::quantity(q).key == word) {
            return q;
        }
    }
    return std::nullopt;
}

int quantityOf(const Calibration& row) {
    return row.humidity ? rx4480k::kHumidity : rx4480k::kTemperature;
}

// "t (temperature) or h (humidity)".
std::string quantityChoice() {
    std::string text;
    for (const rx4480k::Quantity& q : rx4480k::kModule.quantities) {
        text.append(text.empty() ? "" : " or ").append(q.key).append(" (").append(q.name);
        text += ')';
    }
    return text;
}

std::string parseParts(const std::vector<std::string_view>& parts, Calibration& row) {
    if (parts.size() < 4 || parts.size() > 5) {
        return "must be STATION CHANNEL t|h OFFSET [GAIN], e.g. 2 5 t -0.30";
    }
    const auto station = numtext::wholeNumberIn(parts[0], kMinStation, kMaxStation);
    const auto channel = numtext::wholeNumberIn(parts[1], 1, static_cast<int>(rx4480k::kChannels));
    if (!station) {
        return "the station must be " + std::to_string(kMinStation) + ".." +
               std::to_string(kMaxStation);
    }
    if (!channel) {
        return "the channel must be 1.." + std::to_string(rx4480k::kChannels);
    }
    const auto quantity = quantityNamed(parts[2]);
    if (!quantity) {
        return quantityChoice() + " must follow the channel";
    }
    const auto offset = numtext::parseNumber(parts[3]);
    if (!offset || std::abs(*offset) * rx4480k::kPerUnit > kLargestOffset) {
        return "the offset must be a number -50..50 (℃ or %RH)";
    }
    const auto gain = parts.size() == 5 ? numtext::parseNumber(parts[4]) : std::optional(1.0);
    if (!gain || *gain < kSmallestGain || *gain > kLargestGain) {
        return "the gain must be a number 0.5..2";
    }
    row.station = *station;
    row.channel = *channel;
    row.humidity = *quantity == rx4480k::kHumidity;
    row.offset = static_cast<int>(numtext::roundHalfEven(*offset * rx4480k::kPerUnit));
    row.gain = *gain;
    return {};
}

} // namespace

std::optional<Calibration> parseCalibration(std::string_view text, std::string& error) {
    Calibration row;
    error = parseParts(words(text), row);
    return error.empty() ? std::optional(row) : std::nullopt;
}

int corrected(int raw, const Calibration& calibration) {
    // The register's range: up to kLargestPositive, and down to what the next value above it
    // stands for.
    const int highest = rx4480k::kLargestPositive;
    const int lowest = *rx4480k::readingHundredths(rx4480k::kLargestPositive + 1);
    const double value = numtext::roundHalfEven(raw * calibration.gain + calibration.offset);
    return static_cast<int>(std::clamp<double>(value, lowest, highest));
}

void calibrate(acquisition::Record& record, const std::vector<Calibration>& rows) {
    for (const Calibration& row : rows) {
        if (row.station != record.station) {
            continue;
        }
        if (!record.raw) {
            record.raw = record.readings;
        }
        const std::size_t index = rx4480k::readingAt(row.channel - 1, quantityOf(row));
        const std::optional<int>& raw = (*record.raw)[index];
        record.readings[index] = raw ? std::optional(corrected(*raw, row)) : std::nullopt;
    }
}

std::string calibrationConflicts(const std::vector<Calibration>& rows,
                                 const std::vector<int>& stations) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Calibration& row = rows[i];
        const std::string probe = "station " + std::to_string(row.station) + " channel " +
                                  std::to_string(row.channel) + " " +
                                  std::string(rx4480k::quantity(quantityOf(row)).key);
        if (std::find(stations.begin(), stations.end(), row.station) == stations.end()) {
            return row.where + ": calibrate: station " + std::to_string(row.station) +
                   " is not among the stations read";
        }
        for (std::size_t j = 0; j < i; ++j) {
            const Calibration& other = rows[j];
            if (other.station == row.station && other.channel == row.channel &&
                other.humidity == row.humidity) {
                return row.where + ": calibrate: " + probe + " is trimmed already, at " +
                       other.where;
            }
        }
    }
    return {};
}

} // namespace logger
