#pragma once

#include "acquisition/record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

// One probe's trim: the reading becomes raw × gain + offset, in hundredths, rounded.
struct Calibration {
    int station = 0;
    int channel = 0; // from 1
    bool humidity = false;
    int offset = 0; // hundredths of ℃ or %RH
    double gain = 1.0;
    std::string where; // the config's FILE:LINE, or the option, for the messages
};

// "STATION CHANNEL t|h OFFSET [GAIN]", e.g. "2 5 t -0.30" or "2 5 h +1.5 1.02"; none, and
// the reason, for anything else.
std::optional<Calibration> parseCalibration(std::string_view text, std::string& error);

// The reading corrected, kept within what the module's register can hold so that every file
// written stays readable.
int corrected(int raw, const Calibration& calibration);

// The record's readings corrected by the rows for its station, the raw ones kept beside them
// in record.raw; a station without rows is left as it is.
void calibrate(acquisition::Record& record, const std::vector<Calibration>& rows);

// The first row that names a station not among `stations`, or a probe already trimmed by an
// earlier row: the message, with its place. Empty when every row can serve.
std::string calibrationConflicts(const std::vector<Calibration>& rows,
                                 const std::vector<int>& stations);

} // namespace logger
