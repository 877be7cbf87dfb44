#pragma once

// Reading a save folder of batch files into a report: counts, tables, and everything that does
// not fit what the library and its engine write.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vekinspect {

// A fault of a file or of one of its lines (line 0: the file as a whole).
struct Problem {
    std::string file;
    std::size_t line = 0;
    std::string message;
};

// An event that does not fit the layouts, at its file, line (1-based, the header being line 1)
// and place among the batch's events (1-based).
struct Misfit {
    std::string file;
    std::size_t line = 0;
    std::size_t event = 0;
    std::string action;
    std::string layout; // the layout it was held against; empty when it fits none at all
    std::string reason;
};

// An action word the library has no layout of its own for, seen on events of the caller's layout.
struct UnknownAction {
    std::size_t events = 0;
    std::string firstFile;
    std::size_t firstLine = 0;
};

struct Report {
    std::string folder;
    // Set when the folder cannot be inspected at all (missing, not a folder, unreadable).
    std::string folderError;
    std::vector<std::string> batchFiles;
    std::vector<std::string> halfWrittenFiles;
    std::size_t events = 0;
    std::uint64_t dropped = 0;
    bool hasTimeRange = false;
    std::int64_t firstTimestamp = 0;
    std::int64_t lastTimestamp = 0;
    std::map<std::string, std::size_t> eventsPerAction;
    std::map<std::string, std::size_t> eventsPerTag;
    std::map<std::string, std::size_t> eventsPerLayout;
    std::map<std::string, UnknownAction> unknownActions;
    std::vector<Misfit> misfits;
    std::vector<Problem> problems;
};

// Whether a file name is that of a batch file.
bool IsBatchFileName(const std::string& name);
// Whether a file name is that of a batch file still being written (or left half-written).
bool IsTemporaryBatchFileName(const std::string& name);

// Reads every batch file of folder, in name order.
Report InspectFolder(const std::filesystem::path& folder);
// Adds one batch file's content, read from the file named name, to report.
void InspectBatch(const std::string& name, const std::string& content, Report& report);

// Exit status of the program for a report; see ExitStatus in main.cpp's usage text.
enum ExitStatus : int { kExitGood = 0, kExitFaults = 1, kExitUsage = 2 };
int ExitStatusOf(const Report& report);

// Milliseconds since 1970 as UTC text, 2024-05-01T12:00:00.000Z.
std::string UtcText(std::int64_t milliseconds);

void PrintText(const Report& report, std::ostream& out);
nlohmann::ordered_json ToJson(const Report& report);

} // namespace vekinspect
