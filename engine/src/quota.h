#pragma once

// Keeps a save folder's batch files within a number of bytes, removing them in write order,
// oldest first, whichever process wrote them.

#include "AnalyticsSeam.h"
#include "batch_format.h"
#include "batch_name.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace analytics_engine {

// Takes the counts of a batch file the quota is about to remove into a count file, so that a
// process killed after the removal leaves them in the folder.
class RemovalCarrier {
public:
    // Puts the counts of the batch file batchId, about to be removed from folder, in a count
    // file that counts once that file is gone, and removes the earlier claims for it (the names
    // in earlierClaims); false when the count file could not be written, and nothing was changed.
    virtual bool Carry(const std::filesystem::path& folder, const BatchCounts& counts, const std::string& batchId,
                       const std::vector<std::filesystem::path>& earlierClaims) = 0;
    // The batch file batchId was not removed: the counts carried for it go.
    virtual void Uncarry(const std::string& batchId) = 0;

protected:
    ~RemovalCarrier() = default;
};

class Quota {
public:
    // The folder whose batch files are kept within the quota.
    void SetFolder(const std::filesystem::path& folder);
    // The batch file this process has just written into the folder: the one file that is never
    // removed, so that a quota smaller than a file still keeps the newest events.
    void Added(const std::filesystem::path& name, std::uint64_t size);
    // Lists the folder again (other processes write into it too) when it is due (see Due) and,
    // when its batch files hold more than quota bytes, removes them in write order until they
    // fit with a sixteenth to spare. What each file held and reported (its events as removed,
    // and the counts its header carried) is given to carrier before the file goes; a file whose
    // counts carrier cannot take stays.
    void Enforce(FileSystem& fileSystem, std::uint64_t quota, RemovalCarrier& carrier);

private:
    // Whether the folder is to be listed now: once what this process knows of it (the last
    // look's files and its own since) passes the quota, or its own bytes since the last look
    // reach kUnseenShare of the quota. Each writer so puts at most that share and one file into
    // the folder unseen, whatever the number of writers, and a writer alone keeps the folder
    // within the quota and its newest file, without listing the folder after every write.
    bool Due(std::uint64_t quota) const;

    std::filesystem::path folder_;
    std::filesystem::path lastWritten_;
    bool listed_ = false;
    std::uint64_t knownBytes_ = 0;   // the last look's batch files and this process's since
    std::uint64_t ownSinceLook_ = 0; // this process's since the last look
};

} // namespace analytics_engine
