#pragma once

// Keeps a save folder's batch files within a number of bytes, removing them in write order,
// oldest first, whichever process wrote them.

#include "AnalyticsSeam.h"
#include "batch_format.h"
#include "batch_name.h"

#include <cstdint>
#include <filesystem>

namespace analytics_engine {

class Quota {
public:
    // The folder whose batch files are kept within the quota.
    void SetFolder(const std::filesystem::path& folder);
    // The batch file this process has just written into the folder: the one file that is never
    // removed, so that a quota smaller than a file still keeps the newest events.
    void Added(const std::filesystem::path& name);
    // Lists the folder again (other processes write into it too) and, when its batch files hold
    // more than quota bytes, removes them in write order until they fit with a sixteenth to
    // spare. Returns what the removed files held and reported: their events as removed, and the
    // counts their headers carried, for the next file written to report.
    BatchCounts Enforce(FileSystem& fileSystem, std::uint64_t quota);

private:
    std::filesystem::path folder_;
    std::filesystem::path lastWritten_;
};

} // namespace analytics_engine
