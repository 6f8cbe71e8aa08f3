#pragma once

#include "board.h"

#include <chrono>
#include <string>

namespace logger::http {

// The snapshot in Prometheus's text exposition format (version 0.0.4). `now` judges which
// stations answer: a stale station has no reading samples at all, and up 0.
std::string metricsText(const Snapshot& snapshot, std::chrono::system_clock::time_point now);

// The page's view of the snapshot as JSON: per station its latest record, its latest good
// readings and whether they are current.
std::string liveJson(const Snapshot& snapshot, std::chrono::system_clock::time_point now);

} // namespace logger::http
