#include "count_files.h"

#include "file_limits.h"
#include "file_system.h"
#include "vekshared/count_file.h"
#include "vekshared/widen_bytes.h"

#include <set>

namespace analytics_engine {

namespace {

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Made on each use, never kept in a static: a process's exit, whose count file needs them, may
// come after the destructors of function statics have run.
std::wstring CountEnd() { return vekshared::WidenBytes(vekshared::kCountFileEnd); }

std::wstring ClaimMark() { return vekshared::WidenBytes(vekshared::kClaimMark); }

// A count file's name without its claim mark and ".count".
std::wstring StemOf(const std::wstring& name) {
    const std::size_t at = vekshared::ClaimMarkAt(name);
    if (at != std::wstring::npos) {
        return name.substr(0, at);
    }
    const std::wstring end = CountEnd();
    return EndsWith(name, end) ? name.substr(0, name.size() - end.size()) : name;
}

// The batch id a temporary's name carries ("<batch file>.<batch id>.tmp"); empty for any other name.
std::string TemporaryBatchId(const std::wstring& name) {
    const std::wstring end = L".tmp";
    const std::size_t digits = vekshared::kBatchIdDigits;
    if (name.size() <= end.size() + digits || !EndsWith(name, end) ||
        name[name.size() - end.size() - digits - 1] != L'.') {
        return std::string();
    }
    return vekshared::BatchIdAt(name, name.size() - end.size() - digits);
}

// The batch ids of the folder's batch files, read from their headers, and of its temporaries.
struct BatchesSeen {
    std::set<std::string> placed;
    std::set<std::string> unplaced;
    // A batch file whose header could not be read (another process holds it, a shipper say):
    // it may be the batch of any claim.
    bool unread = false;
};

BatchesSeen BatchIds(FileSystem& fileSystem, const std::filesystem::path& folder,
                     const std::vector<FolderEntry>& entries) {
    BatchesSeen seen;
    for (const FolderEntry& entry : entries) {
        const std::wstring name = NameUnits(entry.name);
        if (std::string id = TemporaryBatchId(name); !id.empty()) {
            seen.unplaced.insert(std::move(id));
            continue;
        }
        if (!EndsWith(name, L".jsonl")) {
            continue;
        }
        FileHandle handle = 0;
        if (const int opened = fileSystem.OpenUnlocked(folder / entry.name, handle); opened != 0) {
            seen.unread = seen.unread || !IsMissing(opened);
            continue;
        }
        std::string line;
        const int error = fileSystem.ReadFirstLine(handle, line, kMostHeaderBytes);
        fileSystem.Close(handle);
        seen.unread = seen.unread || error != 0;
        const std::string id = error == 0 ? vekshared::HeaderBatchId(line) : std::string();
        if (!id.empty()) {
            seen.placed.insert(id);
        }
    }
    return seen;
}

} // namespace

void CountFiles::Claim(FileSystem& fileSystem, const std::filesystem::path& folder,
                       const std::vector<FolderEntry>& entries) {
    BatchesSeen seen;
    bool looked = false;
    for (CountFile& file : ClaimCountFiles(fileSystem, folder, entries)) {
        Held claim;
        const std::wstring name = NameUnits(file.path.filename());
        claim.stem = StemOf(name);
        if (vekshared::ClaimMarkAt(name) != std::wstring::npos) {
            // The folder is looked at again once the claims are locked: until then another
            // process may place the batch a claim names (its writer, or a start finishing its
            // temporary), after the listing that showed the claim.
            if (!looked) {
                std::vector<FolderEntry> now;
                if (fileSystem.List(folder, now) == 0) {
                    FinishLeftovers(fileSystem, folder, now);
                    fileSystem.List(folder, now);
                }
                seen = BatchIds(fileSystem, folder, now);
                looked = true;
            }
            if (vekshared::IsReportedClaim(name, seen.placed)) {
                // Its batch is in place: the counts were reported.
                ReleaseCountFile(fileSystem, file);
                continue;
            }
            if (seen.unread || seen.unplaced.count(vekshared::ClaimedBatchId(name)) != 0) {
                // Its batch may be in a file that could not be read, or its temporary is held by
                // a live process, which may yet place it: the claim is left for a later start.
                fileSystem.Close(file.handle);
                continue;
            }
        }
        claim.file = file;
        claims_.push_back(claim);
    }
}

BatchCounts CountFiles::MarkFor(FileSystem& fileSystem, const std::string& batchId) {
    BatchCounts counts;
    for (Held& claim : claims_) {
        if (claim.kept) {
            continue;
        }
        const std::filesystem::path marked =
            claim.file.path.parent_path() /
            NativeName(claim.stem + ClaimMark() + vekshared::WidenBytes(batchId) + CountEnd());
        const int error = fileSystem.Rename(claim.file.path, marked);
        // A claim whose folder went (taken away, or removed) is counted by no file: the batch
        // reports it.
        claim.marked = error == 0 || IsMissing(error);
        if (error == 0) {
            claim.file.path = marked;
            claim.markedFor = batchId;
            claim.carriedFor.clear();
        }
        if (claim.marked) {
            counts.dropped += claim.file.counts.dropped;
            counts.removed += claim.file.counts.removed;
        }
    }
    return counts;
}

void CountFiles::Reported(FileSystem& fileSystem) {
    std::vector<Held> left;
    for (Held& claim : claims_) {
        if (claim.marked && !claim.kept) {
            ReleaseCountFile(fileSystem, claim.file);
        } else {
            left.push_back(claim);
        }
    }
    claims_.swap(left);
}

void CountFiles::KeepFor(const std::string& batchId) {
    for (Held& claim : claims_) {
        if ((claim.marked && claim.markedFor == batchId) || claim.carriedFor == batchId) {
            claim.kept = true;
        }
    }
}

bool CountFiles::Carry(FileSystem& fileSystem, const std::filesystem::path& folder, const BatchCounts& counts,
                       const std::string& batchId, const std::vector<std::filesystem::path>& earlierClaims) {
    Held claim;
    if (!WriteCountFile(fileSystem, folder, counts, claim.file, batchId)) {
        return false;
    }
    claim.stem = StemOf(NameUnits(claim.file.path.filename()));
    claim.carriedFor = batchId;
    claims_.push_back(claim);
    // The batch's header reports the earlier claims for it, and so does the new one: once the
    // batch is gone they would count again.
    for (const std::filesystem::path& name : earlierClaims) {
        if (folder / name != claim.file.path) {
            fileSystem.Remove(folder / name);
        }
    }
    return true;
}

void CountFiles::Uncarry(FileSystem& fileSystem, const std::string& batchId) {
    for (auto claim = claims_.begin(); claim != claims_.end(); ++claim) {
        if (!claim->marked && claim->carriedFor == batchId) {
            ReleaseCountFile(fileSystem, claim->file);
            claims_.erase(claim);
            return;
        }
    }
}

void CountFiles::Leave(FileSystem& fileSystem) {
    for (const Held& claim : claims_) {
        fileSystem.Close(claim.file.handle);
    }
    claims_.clear();
}

bool CountFiles::KeepOwn(FileSystem& fileSystem, const std::filesystem::path& folder, const BatchCounts& counts) {
    ReleaseOwn(fileSystem);
    if (counts.dropped == 0 && counts.removed == 0) {
        return true;
    }
    ownKept_ = WriteCountFile(fileSystem, folder, counts, own_);
    return ownKept_;
}

void CountFiles::ReleaseOwn(FileSystem& fileSystem) {
    if (ownKept_) {
        ReleaseCountFile(fileSystem, own_);
        ownKept_ = false;
    }
}

} // namespace analytics_engine
