#pragma once

// What the shipper has had acknowledged: a position per batch file, kept in one state file of
// the state folder, written whole to a temporary, flushed to disk and renamed over the last
// one. The file ends in a checksum of the rest, so that damage is noticed, never taken for a
// position.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vekship {

// The acknowledged start of one batch file: its first `lines` lines, `bytes` bytes.
struct FilePosition {
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
};

struct ShipState {
    // The wall-clock time (ms since 1970) at or after which every line beyond the positions was
    // first published; 0 when none was.
    std::int64_t publishedSinceMs = 0;
    // By batch file name.
    std::map<std::string, FilePosition> files;
};

struct StateResult {
    std::optional<ShipState> state;
    // Whether a state file was there (a first run has none).
    bool found = false;
    std::string error;
};

// The name of the state file within the state folder.
extern const char kStateFileName[];

// The text of a state file.
std::string FormatState(const ShipState& state);

// Parses the text of a state file strictly: the first line, each line's form, the file names
// in order, and the checksum. source names the file in messages.
StateResult ParseState(const std::string& text, const std::string& source);

// Reads the state file of folder; no file is an empty state.
StateResult LoadState(const std::filesystem::path& folder);

// Writes the state file of folder atomically (temporary, fsync, rename, fsync of the folder).
// Returns "" or what failed.
std::string SaveState(const std::filesystem::path& folder, const ShipState& state);

} // namespace vekship
