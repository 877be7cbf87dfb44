#pragma once

// Reading the engine's batch files back: JSON Lines, a header object first, then one event per
// line.

#include "session_events.h"

#include <filesystem>
#include <string>
#include <vector>

namespace session {

struct Batch {
    std::string file;
    long long declaredEvents = 0; // the header's "events"
    long long dropped = 0;        // the header's "dropped"
    ActionCounts actions;         // events per "action"
};

struct BatchReport {
    std::vector<Batch> batches; // in file name order
    std::vector<std::string> problems;
};

// Reads every file in folder named <prefix>...jsonl and checks its layout: the header's app info
// is the three given strings and its event count is the number of event lines; every event is
// an object with a string "action" and, last, an integer "timestamp".
BatchReport ReadBatches(const std::filesystem::path& folder, const std::string& prefix,
                        const std::vector<std::string>& appInfo);

} // namespace session
