#pragma once

#include "logger/http/board.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace logger::http {

// The snapshot in Prometheus's text exposition format (version 0.0.4). `now` judges which
// stations answer: a stale station has no reading samples at all, and up 0.
std::string metricsText(const Snapshot& snapshot, std::chrono::system_clock::time_point now);

// The snapshots of the logger's lines, each line's samples labelled with its name.
using Snapshots = std::vector<std::shared_ptr<const Snapshot>>;
std::string metricsText(const Snapshots& lines, std::chrono::system_clock::time_point now);

// The page's view of the snapshot as JSON: per station its latest record, its latest good
// readings and whether they are current; and the module's channel count and quantities.
std::string liveJson(const Snapshot& snapshot, std::chrono::system_clock::time_point now);
// Of named lines: each station with its line's name, and the lines listed.
std::string liveJson(const Snapshots& lines, std::chrono::system_clock::time_point now);

} // namespace logger::http
