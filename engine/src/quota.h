#pragma once

// Keeps a save folder's batch files within a number of bytes, removing the oldest first.

#include "AnalyticsSeam.h"
#include "batch_format.h"
#include "batch_name.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace analytics_engine {

class Quota {
public:
    // Starts over with the batch files among a listing of folder.
    void Reset(const std::filesystem::path& folder, const std::vector<FolderEntry>& entries);
    // A batch file this process has just written into the folder.
    void Added(const std::filesystem::path& name, std::uint64_t size, std::uint64_t events);
    // When the folder may hold more than quota bytes of batch files: lists it again and removes
    // the oldest until they fit (with a little room to spare, so that not every write lists the
    // folder). Returns how many events the removed files held.
    std::uint64_t Enforce(FileSystem& fileSystem, std::uint64_t quota);

private:
    struct File {
        BatchNameKey key;
        std::filesystem::path name;
        std::uint64_t size = 0;
        std::int64_t events = -1; // -1: not known until its header is read
    };

    std::filesystem::path folder_;
    std::vector<File> files_;
    std::uint64_t total_ = 0;
    unsigned int writesSinceListing_ = 0;
};

} // namespace analytics_engine
