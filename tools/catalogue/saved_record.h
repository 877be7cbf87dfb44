#pragma once

// Reading back what the engine saved: the event lines of a batch file, and what the catalogue
// shows of each.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace catalogue {

// What one saved event line says, as the catalogue shows it.
struct SavedRecord {
    // The line with its timestamp replaced by the sample timestamp.
    std::string line;
    // The "action" member's value as a JSON string; empty when the line has none.
    std::string action;
    // Every top-level "tags" member, in line order; each one's entries as JSON strings. An
    // event may carry more than one (kept here, where a DOM parser would keep only one).
    std::vector<std::vector<std::string>> tagLists;
};

// The timestamp every record in the catalogue shows, so that the file does not change from run
// to run.
constexpr std::int64_t kSampleTimestamp = 1741944413042;

// Parses one event line (strict JSON, an object whose last member is "timestamp"). Throws
// std::runtime_error when the line is not such an object.
SavedRecord ReadRecord(const std::string& line);

// The batch files (*.jsonl) in folder that are not in seen, in name order (the engine's
// write order); adds them to seen.
std::vector<std::filesystem::path> NewBatchFiles(const std::filesystem::path& folder,
                                                 std::set<std::filesystem::path>& seen);

// The lines of a batch file, without their line ends: the header first, then one line per
// event. Throws std::runtime_error when the file cannot be read or does not end in a line end.
std::vector<std::string> ReadLines(const std::filesystem::path& file);

} // namespace catalogue
