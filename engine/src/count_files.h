#pragma once

// The count files the writer holds: those earlier processes left, claimed until a batch reports
// their counts; those carrying the counts of the batch files the quota removes; and its own,
// carrying what it could not write.
//
// Each count is reported once, whatever instant the process is killed at: before the batch
// that reports the claims is written, each claim is renamed to name that batch's id
// ("<count file>-in-<batch id>.count"). A start that finds such a file in the folder takes its
// counts for reported when a batch with that id is there (finished from its temporary if need
// be), and removes it; otherwise it claims it again. The batch's writer removes its claims
// once the batch is in place.

#include "AnalyticsSeam.h"
#include "batch_format.h"
#include "leftovers.h"

#include <filesystem>
#include <string>
#include <vector>

namespace analytics_engine {

class CountFiles {
public:
    // Claims the count files of folder that no live process holds; entries is a listing taken
    // after the leftovers were finished.
    void Claim(FileSystem& fileSystem, const std::filesystem::path& folder, const std::vector<FolderEntry>& entries);
    // Marks every claim for the batch batchId and returns what the marked ones carry: the counts
    // that batch reports. A claim that cannot be renamed is left for a later batch.
    BatchCounts MarkFor(FileSystem& fileSystem, const std::string& batchId);
    // The batch the claims were last marked for is in place: the marked claims go.
    void Reported(FileSystem& fileSystem);
    // The claims marked or carried for the batch batchId keep its name until the process ends:
    // no later batch reports them, and they stay for the next start.
    void KeepFor(const std::string& batchId);
    // Closes every claim without reporting it, for the next start to claim.
    void Leave(FileSystem& fileSystem);
    bool hasClaims() const { return !claims_.empty(); }

    // Before the quota removes the batch file batchId, puts the counts it held and reported in a
    // count file claimed for that batch: it counts once the file is gone, and the next batch
    // reports it as one of the claims. Then removes the folder's earlier claims for that batch
    // (earlierClaims, names in folder), which its header reports: gone with it, they would count
    // again. False when the count file could not be written: the batch file must then stay.
    bool Carry(FileSystem& fileSystem, const std::filesystem::path& folder, const BatchCounts& counts,
               const std::string& batchId, const std::vector<std::filesystem::path>& earlierClaims);
    // The batch file batchId was not removed: its carried counts go.
    void Uncarry(FileSystem& fileSystem, const std::string& batchId);

    // Replaces this process's own count file with one carrying counts (none when both are 0);
    // false when it could not be written.
    bool KeepOwn(FileSystem& fileSystem, const std::filesystem::path& folder, const BatchCounts& counts);
    // Removes this process's own count file: what it counted is held here again.
    void ReleaseOwn(FileSystem& fileSystem);

private:
    struct Held {
        CountFile file;
        std::wstring stem; // the name without its mark and ".count"
        bool marked = false;
        std::string markedFor;  // the batch it was last marked for
        std::string carriedFor; // the removed batch file whose counts it carries
        bool kept = false;      // named for a batch whose write is left in flight
    };

    std::vector<Held> claims_;
    bool ownKept_ = false;
    CountFile own_;
};

} // namespace analytics_engine
