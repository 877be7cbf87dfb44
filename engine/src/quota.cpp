#include "quota.h"

#include "file_limits.h"
#include "file_system.h"
#include "vekshared/count_file.h"
#include "vekshared/decimal.h"
#include "vekshared/write_order.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace analytics_engine {

namespace {

// The part of the quota (1/128) that a writer may add to the folder between two looks.
constexpr std::uint64_t kUnseenShare = 128;

struct BatchFile {
    std::string time; // yyyyMMddTHHmmssSSS
    std::uint64_t processId = 0;
    std::uint64_t sequence = 0;
    std::filesystem::path name;
    std::uint64_t size = 0;
};

BatchFile FileOf(const BatchNameKey& key, const std::filesystem::path& name, std::uint64_t size) {
    BatchFile file;
    file.time.assign(key.time.begin(), key.time.end());
    file.processId = key.processId;
    file.sequence = key.sequence;
    file.name = name;
    file.size = size;
    return file;
}

// The decimal number after the last member in a header line; false when there is none.
bool MemberNumber(const std::string& header, const char* member, std::uint64_t& value) {
    const std::size_t at = header.rfind(member);
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t first = at + std::char_traits<char>::length(member);
    const std::size_t last = std::min(header.find_first_not_of("0123456789", first), header.size());
    return vekshared::ParseDecimal(std::string_view(header).substr(first, last - first), value);
}

// What an open batch file's header says it holds and reports, and its batch id; nothing for a
// header that cannot be read.
BatchCounts HeldAndReported(FileSystem& fileSystem, FileHandle handle, std::string& batchId) {
    std::string header;
    BatchCounts counts;
    batchId.clear();
    if (fileSystem.ReadFirstLine(handle, header, kMostHeaderBytes) != 0) {
        return counts;
    }
    batchId = vekshared::HeaderBatchId(header);
    std::uint64_t events = 0;
    std::uint64_t removed = 0;
    MemberNumber(header, ",\"dropped\":", counts.dropped);
    MemberNumber(header, ",\"removed\":", removed);
    MemberNumber(header, ",\"events\":", events);
    counts.removed = events + removed;
    return counts;
}

} // namespace

void Quota::SetFolder(const std::filesystem::path& folder) {
    folder_ = folder;
    lastWritten_.clear();
    listed_ = false;
}

void Quota::Added(const std::filesystem::path& name, std::uint64_t size) {
    lastWritten_ = name;
    knownBytes_ += size;
    ownSinceLook_ += size;
}

bool Quota::Due(std::uint64_t quota) const {
    return !listed_ || knownBytes_ > quota || ownSinceLook_ >= quota / kUnseenShare;
}

void Quota::Enforce(FileSystem& fileSystem, std::uint64_t quota, RemovalCarrier& carrier) {
    std::vector<FolderEntry> entries;
    if (folder_.empty() || !Due(quota) || fileSystem.List(folder_, entries) != 0) {
        return;
    }
    listed_ = true;
    ownSinceLook_ = 0;
    std::vector<BatchFile> files;
    // The count files claimed for a batch, by its id. A claim is named before its batch is in
    // place, so this listing, which shows the batch, shows its claims too.
    std::vector<std::pair<std::string, std::filesystem::path>> claims;
    std::uint64_t total = 0;
    for (const FolderEntry& entry : entries) {
        std::string claimed = vekshared::ClaimedBatchId(NameUnits(entry.name));
        if (!claimed.empty()) {
            claims.emplace_back(std::move(claimed), entry.name);
            continue;
        }
        BatchNameKey parsed;
        // Larger than any batch file: not the engine's, and left alone.
        if (entry.size > kMostBatchFileBytes || !ParseBatchName(NameUnits(entry.name), parsed)) {
            continue;
        }
        total += entry.size;
        if (entry.name == lastWritten_) {
            continue;
        }
        files.push_back(FileOf(parsed, entry.name, entry.size));
    }
    knownBytes_ = total;
    if (total <= quota) {
        return;
    }
    const vekshared::WriteOrder order(ActiveClock().UtcMilliseconds());
    const auto rank = [&order](const BatchFile& file) {
        return std::tuple_cat(order.Rank(file.time, file.processId, file.sequence), std::tie(file.name));
    };
    std::sort(files.begin(), files.end(),
              [&rank](const BatchFile& a, const BatchFile& b) { return rank(a) < rank(b); });
    // A file after this process's newest in write order is another writer's newer one, left to
    // that writer: writers removing at once never take each other's newest files, and the
    // folder keeps the newest events.
    BatchNameKey ownKey;
    const bool bounded = !lastWritten_.empty() && ParseBatchName(NameUnits(lastWritten_), ownKey);
    const BatchFile own = FileOf(ownKey, lastWritten_, 0);
    const std::uint64_t target = quota - quota / 16;
    for (const BatchFile& oldest : files) {
        if (total <= target || (bounded && rank(own) < rank(oldest))) {
            break;
        }
        const std::filesystem::path path = folder_ / oldest.name;
        // Locked while it is read and removed, so that of the writers removing it at once one
        // does, and reports what it held; one that is open elsewhere (its writer still closing
        // it, a reader) waits for a later look.
        FileHandle handle = 0;
        const int opened = fileSystem.OpenUnlocked(path, handle);
        if (opened != 0) {
            total -= IsMissing(opened) ? oldest.size : 0;
            continue;
        }
        std::string batchId;
        const BatchCounts held = HeldAndReported(fileSystem, handle, batchId);
        // Carried first, in a count file that counts only once this file is gone: a kill at any
        // step leaves the counts in exactly one of the two.
        std::vector<std::filesystem::path> earlierClaims;
        for (const auto& claim : claims) {
            if (claim.first == batchId) {
                earlierClaims.push_back(claim.second);
            }
        }
        const bool nothing = held.dropped == 0 && held.removed == 0;
        const bool carried = nothing || (!batchId.empty() && carrier.Carry(folder_, held, batchId, earlierClaims));
        if (!carried) {
            // Counts that no file carries would be lost with a kill: the file stays for a later look.
            fileSystem.Close(handle);
            continue;
        }
        const int error = fileSystem.Remove(path);
        fileSystem.Close(handle);
        if (error == 0 || IsMissing(error)) {
            total -= oldest.size;
        }
        if (!nothing && error != 0) {
            // The file stays (or another process removed it and counts it): take the counts back.
            carrier.Uncarry(batchId);
        }
    }
    knownBytes_ = total;
}

} // namespace analytics_engine
