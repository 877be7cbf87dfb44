#pragma once

// Reading what the engine saved: a batch file is JSON Lines, the batch header first, then one
// event per line.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vektools {

// Keeps each object's keys in file order, so that readers can check where a key stands.
using Json = nlohmann::ordered_json;

// The newest batch format this reader knows (docs/batch-format.md, "Format versions").
constexpr int kNewestFormatVersion = 2;

// Lines nested deeper than this are bad input rather than a value.
constexpr std::size_t kMaxDepth = 64;

// A fault at a place in a file: line 0 is the file as a whole; column 0 means no column is known.
struct ReadProblem {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;
};

// One event line, as written and parsed.
struct SavedEvent {
    std::size_t line = 0; // 1-based; the header is line 1
    std::string text;
    Json value;
};

// One batch file, read back.
struct SavedBatch {
    std::filesystem::path file;
    // The header line; null when there is none (the first line is an event, or not JSON).
    Json header;
    // The format the batch is written in: the header's "format"; without it, 2 when the header
    // has "batchId" (each key once per object), else 1 (a key may repeat in an object).
    int formatVersion = 1;
    // The lines after the header (every line when the header is missing), parsed or not.
    std::size_t eventLines = 0;
    // The line of the first event: 2, or 1 when the header is missing.
    std::size_t firstEventLine = 2;
    std::vector<SavedEvent> events;
    std::vector<ReadProblem> problems;
};

// The result of parsing one line.
struct ParsedLine {
    bool ok = false;
    Json value;
    // Where the parse failed (1-based byte within the line; 0 when not known) and why.
    std::size_t column = 0;
    std::string error;
    // The first key found twice in one object (the value keeps the later one, at the place of
    // the first); empty when none.
    std::string repeatedKey;
};

// Whether value is an integer that fits a signed 64-bit value, as a "timestamp" must.
bool IsInt64(const Json& value);

// Parses one line as one strict JSON value nested no more than kMaxDepth levels.
ParsedLine ParseJsonLine(const std::string& text);

// The bytes of a file. Throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

// The lines of text without their line ends; a last line without one is kept.
std::vector<std::string> SplitLines(const std::string& text);

// The format version a header says, as SavedBatch::formatVersion tells it.
int FormatVersionOf(const Json& header);

// Reads one batch file from content and checks the batch layout: a header shaped as the engine
// writes it, of a format this reader knows, whose "events" counts the lines after it, and every
// line one JSON value. From format 2 on, a key twice in one object is a fault of its line.
SavedBatch ReadBatchContent(const std::filesystem::path& file, const std::string& content);

// Reads one batch file; a file that cannot be read is a problem at line 0.
SavedBatch ReadBatchFile(const std::filesystem::path& file);

// Reads every batch file of folder, in write order. Throws std::filesystem::filesystem_error
// when the folder cannot be listed.
std::vector<SavedBatch> ReadSaveFolder(const std::filesystem::path& folder);

} // namespace vektools
