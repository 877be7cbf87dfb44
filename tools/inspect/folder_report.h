#pragma once

// Reading a save folder of batch files into a report: counts, tables, and everything that does
// not fit what the library and its engine write.

#include "vektools/saved_batch.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace vekinspect {

// A fault of a file or of one of its lines (line 0: the file as a whole; column 0: no column).
struct Problem {
    std::string file;
    std::size_t line = 0;
    std::size_t column = 0;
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

// An action word seen on events of a caller's-event layout: the caller's own word.
struct CallerAction {
    std::size_t events = 0;
    std::string firstFile;
    std::size_t firstLine = 0;
    // Whether the library has layouts of its own for the word (a button named "Restore").
    bool libraryWord = false;
};

// Tags that differ only in a trailing number, counted together.
struct TagGroup {
    std::size_t events = 0; // events carrying at least one of them
    std::size_t tags = 0;   // distinct tags in the group
};

// One batch file as its header describes it.
struct BatchSummary {
    std::string file;
    std::string batchId; // empty when the header has none
    std::uint64_t events = 0;
    std::uint64_t dropped = 0;
    std::uint64_t removed = 0;
};

// A count file an engine left: events it could not save, for the next batch written to report.
struct CountFileSummary {
    std::string file;
    std::uint64_t dropped = 0;
    std::uint64_t removed = 0;
};

struct Report {
    std::string folder;
    // Set when the folder cannot be inspected at all (missing, not a folder, unreadable).
    std::string folderError;
    // Folders below folder that hold batch files or count files, relative to it, when folder
    // holds neither (or every one read, with the recursive option).
    std::vector<std::string> saveFolders;
    std::vector<std::string> batchFiles; // in write order
    std::vector<BatchSummary> batches;   // the batches with a sound header
    std::vector<std::string> halfWrittenFiles;
    std::vector<CountFileSummary> countFiles;
    std::size_t events = 0;
    // Over the batch headers and the count files.
    std::uint64_t dropped = 0;
    std::uint64_t removed = 0;
    bool hasTimeRange = false;
    std::int64_t firstTimestamp = 0;
    std::int64_t lastTimestamp = 0;
    std::map<std::string, std::size_t> eventsPerAction;
    std::map<std::string, std::size_t> eventsPerTag;
    std::map<std::string, std::size_t> eventsPerTagPattern; // see TagPattern
    std::map<std::string, std::size_t> eventsPerLayout;
    std::map<std::string, CallerAction> callerActions;
    std::vector<Misfit> misfits;
    std::vector<Problem> problems;
};

struct Options {
    // Read every save folder at or below the folder, not only the folder itself.
    bool recursive = false;
};

// The group a tag belongs to: its trailing number (after a space or punctuation, or the whole
// tag) becomes "*", "round 17" -> "round *"; empty for a tag without one.
std::string TagPattern(const std::string& tag);

// The tags of report that share a pattern with at least one other tag, by pattern.
std::map<std::string, TagGroup> TagGroups(const Report& report);

// Reads every batch file of folder, in write order, and its count files. A folder with neither
// names the save folders below it; with options.recursive every one of them is read.
Report InspectFolder(const std::filesystem::path& folder, const Options& options = {});
// Adds one batch file's content, read from the file named name, to report.
void InspectBatch(const std::string& name, const std::string& content, Report& report);

// Every event the folder accounts for: saved, dropped or removed.
std::uint64_t Recorded(const Report& report);

// Exit status of the program for a report.
enum ExitStatus : int { kExitGood = 0, kExitFaults = 1, kExitUsage = 2 };
int ExitStatusOf(const Report& report);

// file:line:column, file:line or file, as much as is known; "(folder)" for no file.
std::string Place(const std::string& file, std::size_t line, std::size_t column = 0);

struct TextOptions {
    // Every tag on its own row, not folded into groups.
    bool allTags = false;
};

void PrintText(const Report& report, std::ostream& out, const TextOptions& options = {});
vektools::Json ToJson(const Report& report);

} // namespace vekinspect
