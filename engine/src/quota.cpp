/*
 * Holds a folder's batch files to a byte quota by removing the oldest ones, and reports how many
 * events went with them. Reset takes in a folder listing, Added counts each new file between
 * listings, and Enforce acts on the running total_. That total can be out of date, so Enforce
 * lists the folder again before it removes anything.
 */
#include "quota.h"

#include "file_system.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_map>

namespace analytics_engine {

namespace {

// Other processes write into the same folder: their files are seen at the next listing.
constexpr unsigned int kWritesBetweenListings = 64;

} // namespace

void Quota::Reset(const std::filesystem::path& folder, const std::vector<FolderEntry>& entries) {
    std::vector<File> known;
    // Only for the same folder do the old records still apply; they carry event counts that a
    // listing lacks and that would otherwise be read from the files.
    if (folder == folder_) {
        known.swap(files_);
    }
    // What is known of a file is found by its name in constant time: a folder of thousands of
    // files is listed again every few writes.
    std::unordered_map<std::filesystem::path::string_type, std::size_t> knownAt;
    knownAt.reserve(known.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
        knownAt.emplace(known[i].name.native(), i);
    }
    folder_ = folder;
    files_.clear();
    files_.reserve(entries.size());
    total_ = 0;
    writesSinceListing_ = 0;
    for (const FolderEntry& entry : entries) {
        const auto found = knownAt.find(entry.name.native());
        if (found != knownAt.end()) {
            files_.push_back(std::move(known[found->second]));
        } else {
            File file;
            // Files whose names do not parse as batch names stay out of files_ and total_, so they
            // neither use up quota nor get removed.
            if (!ParseBatchName(NameUnits(entry.name), file.key)) {
                continue;
            }
            file.name = entry.name;
            files_.push_back(std::move(file));
        }
        files_.back().size = entry.size;
        total_ += entry.size;
    }
}

void Quota::Added(const std::filesystem::path& name, std::uint64_t size, std::uint64_t events) {
    File file;
    if (!ParseBatchName(NameUnits(name), file.key)) {
        return;
    }
    file.name = name;
    file.size = size;
    file.events = static_cast<std::int64_t>(events);
    total_ += size;
    ++writesSinceListing_;
    files_.push_back(std::move(file));
}

std::uint64_t Quota::Enforce(FileSystem& fileSystem, std::uint64_t quota) {
    // Under quota, the folder is still listed once 64 writes have been added. If the listing
    // fails, the write count stays as it is, so the next call tries again.
    if (folder_.empty() || (total_ <= quota && writesSinceListing_ < kWritesBetweenListings)) {
        return 0;
    }
    std::vector<FolderEntry> entries;
    if (fileSystem.List(folder_, entries) != 0) {
        return 0;
    }
    Reset(folder_, entries);
    if (total_ <= quota) {
        return 0;
    }
    std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) {
        // The name comes last to settle files whose time, process and sequence are all equal.
        return std::tie(a.key.time, a.key.processId, a.key.sequence, a.name) <
               std::tie(b.key.time, b.key.processId, b.key.sequence, b.name);
    });
    // Going a sixteenth below the quota leaves room for further writes before files must go again:
    // a quota of 1600 bytes is cleared down to 1500.
    const std::uint64_t target = quota - quota / 16;
    std::uint64_t removedEvents = 0;
    std::size_t removedFiles = 0;
    while (removedFiles < files_.size() && total_ > target) {
        File& oldest = files_[removedFiles++];
        const std::filesystem::path path = folder_ / oldest.name;
        std::int64_t events = oldest.events;
        // A negative count means not known yet. The header has to be read before the file is
        // removed; if it cannot be read, the file still goes but adds nothing to the result.
        if (events < 0) {
            std::string header;
            events = fileSystem.ReadFirstLine(path, header) == 0 ? HeaderEventCount(header) : -1;
        }
        const int error = fileSystem.Remove(path);
        // A file that could not be removed keeps its bytes in total_, so the loop goes on to the
        // next oldest.
        if (error == 0 || IsMissing(error)) {
            total_ -= oldest.size;
        }
        // A file another process removed first is not counted here.
        if (error == 0 && events > 0) {
            removedEvents += static_cast<std::uint64_t>(events);
        }
    }
    files_.erase(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(removedFiles));
    return removedEvents;
}

} // namespace analytics_engine
