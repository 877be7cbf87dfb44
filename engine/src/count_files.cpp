#include "count_files.h"

#include "file_limits.h"
#include "file_system.h"
#include "vekshared/count_file.h"
#include "vekshared/widen_bytes.h"

#include <set>

namespace analytics_engine {

namespace {

constexpr wchar_t kMark[] = L"-in-";
constexpr std::size_t kBatchIdUnits = 32;

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsHexId(const std::wstring& units) {
    if (units.size() != kBatchIdUnits) {
        return false;
    }
    for (wchar_t unit : units) {
        if (!((unit >= L'0' && unit <= L'9') || (unit >= L'a' && unit <= L'f'))) {
            return false;
        }
    }
    return true;
}

const std::wstring& CountEnd() {
    static const std::wstring end = vekshared::WidenBytes(vekshared::kCountFileEnd);
    return end;
}

// Splits a count file's name into its stem and the batch id it is marked for (empty: none).
void SplitName(const std::wstring& name, std::wstring& stem, std::string& batchId) {
    stem = EndsWith(name, CountEnd()) ? name.substr(0, name.size() - CountEnd().size()) : name;
    batchId.clear();
    const std::size_t markLength = sizeof kMark / sizeof kMark[0] - 1;
    if (stem.size() < markLength + kBatchIdUnits) {
        return;
    }
    const std::size_t at = stem.size() - kBatchIdUnits - markLength;
    const std::wstring id = stem.substr(at + markLength);
    if (stem.compare(at, markLength, kMark) != 0 || !IsHexId(id)) {
        return;
    }
    batchId.assign(id.begin(), id.end());
    stem.resize(at);
}

// The batch ids of the folder's batch files, read from their headers.
std::set<std::string> BatchIds(FileSystem& fileSystem, const std::filesystem::path& folder,
                               const std::vector<FolderEntry>& entries) {
    static const std::string kMember = "\"batchId\":\"";
    std::set<std::string> ids;
    for (const FolderEntry& entry : entries) {
        FileHandle handle = 0;
        if (!EndsWith(NameUnits(entry.name), L".jsonl") || fileSystem.OpenUnlocked(folder / entry.name, handle) != 0) {
            continue;
        }
        std::string line;
        const int error = fileSystem.ReadFirstLine(handle, line, kMostHeaderBytes);
        fileSystem.Close(handle);
        if (error != 0) {
            continue;
        }
        const std::size_t at = line.find(kMember);
        if (at != std::string::npos && line.size() >= at + kMember.size() + kBatchIdUnits) {
            ids.insert(line.substr(at + kMember.size(), kBatchIdUnits));
        }
    }
    return ids;
}

} // namespace

void CountFiles::Claim(FileSystem& fileSystem, const std::filesystem::path& folder,
                       const std::vector<FolderEntry>& entries) {
    std::set<std::string> present;
    bool idsRead = false;
    for (CountFile& file : ClaimCountFiles(fileSystem, folder, entries)) {
        Held claim;
        std::string batchId;
        SplitName(NameUnits(file.path.filename()), claim.stem, batchId);
        if (!batchId.empty()) {
            if (!idsRead) {
                present = BatchIds(fileSystem, folder, entries);
                idsRead = true;
            }
            if (present.count(batchId) != 0) {
                // Its batch is in place: the counts were reported.
                ReleaseCountFile(fileSystem, file);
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
        const std::filesystem::path marked =
            claim.file.path.parent_path() /
            NativeName(claim.stem + kMark + vekshared::WidenBytes(batchId) + CountEnd());
        claim.marked = fileSystem.Rename(claim.file.path, marked) == 0;
        if (claim.marked) {
            claim.file.path = marked;
            counts.dropped += claim.file.counts.dropped;
            counts.removed += claim.file.counts.removed;
        }
    }
    return counts;
}

void CountFiles::Reported(FileSystem& fileSystem) {
    std::vector<Held> left;
    for (Held& claim : claims_) {
        if (claim.marked) {
            ReleaseCountFile(fileSystem, claim.file);
        } else {
            left.push_back(claim);
        }
    }
    claims_.swap(left);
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
