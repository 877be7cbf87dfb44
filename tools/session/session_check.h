#pragma once

// The recorded session's check of a save folder: every saved event must be the expected event
// of one sample call and fit that sample's layout in the table of event layouts, and each
// sample's events must be there exactly as often as it was called.

#include "vektools/saved_batch.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace session {

// What the folder must hold.
struct Expectation {
    // Every sample call was made this many times.
    std::size_t callsPerSample = 0;
    // The batch headers' "appInfo".
    vektools::Json appInfo;
    // Every "timestamp" lies in this range (milliseconds since 1970, both ends included).
    std::int64_t earliest = 0;
    std::int64_t latest = 0;
};

struct ActionCount {
    std::size_t expected = 0;
    std::size_t saved = 0;
};

// The batch files at a glance.
struct BatchSummary {
    std::size_t files = 0;
    std::size_t events = 0;
    std::size_t fewestEvents = 0;
    std::size_t mostEvents = 0;
    std::uintmax_t bytes = 0;
    std::uint64_t dropped = 0;
    std::uint64_t removed = 0;
};

struct Check {
    // Events per "action": as the samples expect them, and as saved.
    std::map<std::string, ActionCount> actions;
    BatchSummary batches;
    // Each fault as one line, "<file>:<line>:<column>: what" where it has a place.
    std::vector<std::string> problems;

    bool Passed() const { return problems.empty(); }
};

// Reads the save folder through the common reader and checks it against the sample calls.
Check CheckSaveFolder(const std::filesystem::path& folder, const Expectation& expectation);

} // namespace session
