#pragma once

// What an earlier process left in a save folder: the temporary of a batch it was writing when
// it ended, and the count files of events it could not save.

#include "AnalyticsSeam.h"
#include "batch_format.h"
#include "batch_name.h"

#include <filesystem>
#include <string>
#include <vector>

namespace analytics_engine {

// Each temporary whose writer is gone (its lock can be taken) is synced and renamed into place,
// never replacing a file, when it holds a whole batch, and removed otherwise. Empty batch files
// are removed.
void FinishLeftovers(FileSystem& fileSystem, const std::filesystem::path& folder,
                     const std::vector<FolderEntry>& entries);

// A count file this process holds (locked) until the counts it carries are reported.
struct CountFile {
    std::filesystem::path path;
    FileHandle handle = 0;
    BatchCounts counts;
};

// The count files of the folder that no live process holds, locked and read.
std::vector<CountFile> ClaimCountFiles(FileSystem& fileSystem, const std::filesystem::path& folder,
                                       const std::vector<FolderEntry>& entries);

// Writes a new count file carrying counts into folder, claimed for the batch claimedFor when
// that is not empty; false when it cannot.
bool WriteCountFile(FileSystem& fileSystem, const std::filesystem::path& folder, const BatchCounts& counts,
                    CountFile& written, const std::string& claimedFor = std::string());

// Removes and closes a count file this process holds.
void ReleaseCountFile(FileSystem& fileSystem, const CountFile& file);

} // namespace analytics_engine
