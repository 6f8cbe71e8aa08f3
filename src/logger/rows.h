#pragma once

#include "acquisition/record.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace logger {

// "2026-12-31T07:21:34.123Z": UTC, milliseconds.
std::string isoTime(std::chrono::system_clock::time_point time);
void appendIsoTime(std::string& out, std::chrono::system_clock::time_point time);

// Hundredths as a decimal number: 2345 gives "23.45", -100 gives "-1.00".
std::string hundredthsText(int hundredths);

// A reading as JSON: the number, or null for none.
std::string jsonReading(const std::optional<int>& reading);

// "time,station,status,response_ms,t1,h1,...,t12,h12,exception" and its line end; with
// `lines`, a line column after the time.
std::string csvHeader(bool lines = false);

// One row and its line end; empty cells where there is no reading or no response time. A
// line's name, when the logger names its lines, goes into the column after the time.
std::string csvRow(const acquisition::Record& record, std::string_view line = {});
// The same appended to `out`, whose room a caller keeps from row to row.
void appendCsvRow(std::string& out, const acquisition::Record& record, std::string_view line);

// One JSON object and its line end:
// {"time":"…","station":1,"status":"ok","response_ms":61.2,"t":[23.45,…],"h":[…],
//  "exception":null}
// with "line":"NAME" after the time when the logger names its lines, and "t_raw" and "h_raw"
// after "h" when a calibration corrected the readings: "t" and "h" are always the corrected
// readings, as every other output has them.
std::string jsonLine(const acquisition::Record& record, std::string_view line = {});
void appendJsonLine(std::string& out, const acquisition::Record& record, std::string_view line);

// The record a JSON object with jsonLine's members holds, in any order and spacing, other
// members passed over; numbers as any JSON writer spells them (58.6 for 58.60), but only
// hundredths a module's register can hold. None for any other text. The response time comes
// back in tenths of a millisecond, as written. The line's name goes into `line` (empty where
// the record names none); one that no config could give a line makes the text no record. A
// line longer than kLongestJsonLine is none.
inline constexpr std::size_t kLongestJsonLine = 4096;
std::optional<acquisition::Record> parseJsonLine(std::string_view text,
                                                 std::string* line = nullptr);

} // namespace logger
