#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

// The logger's defaults, each spelt once: the options start from them, the help text prints
// them, and the parts they configure (the sweeps, the HTTP side, the outputs) take them when
// they are built without options, as tests build them.
namespace logger {

inline constexpr int kDefaultStation = 1;
inline constexpr std::chrono::milliseconds kDefaultInterval{1000}; // sweep start to sweep start
inline constexpr int kDefaultRetries = 1;
// Records or rows that wait for an output which does not keep up (each output its own).
inline constexpr std::size_t kDefaultQueue = 10000;
// At the end, for what is still on its way out.
inline constexpr std::chrono::milliseconds kDefaultExitWait{5000};
// How far back the page's charts reach.
inline constexpr std::chrono::hours kDefaultHistory{24 * 30};
inline constexpr std::string_view kDefaultHaPrefix = "homeassistant";

} // namespace logger
