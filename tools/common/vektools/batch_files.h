#pragma once

// The files of a save folder: batch files in the order the engine wrote them, and the
// half-written ones a cut-short write leaves behind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vektools {

// A batch file, <prefix><yyyyMMdd>T<HHmmssSSS>Z-<process id>-<sequence>.jsonl. A name without
// the time counts as time "", one without the process id and sequence as process 0, sequence 0.
struct BatchFile {
    std::filesystem::path path;
    std::string name;
    std::string time; // yyyyMMddTHHmmssSSS
    std::uint64_t processId = 0;
    std::uint64_t sequence = 0;
};

// Whether a file name is that of a batch file (ends in ".jsonl").
bool IsBatchFileName(const std::string& name);

// Whether a file name is that of a batch file still being written or left half-written: it
// holds ".jsonl." and does not end in ".jsonl" (the engine writes <batch>.jsonl.<id>.tmp and
// renames it when complete).
bool IsHalfWrittenName(const std::string& name);

// The time, process id and sequence of a batch file name, when it ends in
// -<digits>-<digits>.jsonl (the time when <yyyyMMdd>T<HHmmssSSS>Z comes before them).
std::optional<BatchFile> ParseBatchFileName(const std::string& name);

// Sorts batch files into the engine's write order as seen at utcMilliseconds (names dated
// beyond it first, then by time, process id and sequence, ties by name; docs/batch-format.md).
void SortInWriteOrder(std::vector<BatchFile>& files, std::int64_t utcMilliseconds);

// The batch files of folder in write order, as seen now. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<BatchFile> ListBatchFiles(const std::filesystem::path& folder);

// The half-written batch files of folder, in name order. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<std::filesystem::path> ListHalfWritten(const std::filesystem::path& folder);

} // namespace vektools
