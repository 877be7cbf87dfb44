#include "leftovers.h"

#include "batch_file.h"
#include "file_limits.h"
#include "file_system.h"
#include "vekshared/count_file.h"

#include <string>

namespace analytics_engine {

namespace {

constexpr wchar_t kTemporaryEnd[] = L".tmp";

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Digits(std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    return digits.size() < width ? std::string(width - digits.size(), '0') + digits : digits;
}

// Reads a whole regular file of at most most bytes that no live process holds; false when it
// cannot.
bool ReadUnlocked(FileSystem& fileSystem, const std::filesystem::path& path, std::string& content, std::size_t most) {
    FileHandle handle = 0;
    if (fileSystem.OpenUnlocked(path, handle) != 0) {
        return false;
    }
    const bool read = fileSystem.Read(handle, content, most) == 0;
    fileSystem.Close(handle);
    return read;
}

// Puts a whole batch under its own name or, when that is taken by another file, the next free
// sequence number.
void FinishBatch(FileSystem& fileSystem, const std::filesystem::path& folder, const std::filesystem::path& temporary,
                 const std::wstring& batchName, const std::string& content) {
    BatchNameKey key;
    if (!ParseBatchName(batchName, key)) {
        fileSystem.Remove(temporary);
        return;
    }
    std::wstring tried;
    const NameAttempt nameFor = [&](int attempt, std::wstring& name) {
        // The name before was taken: by the same batch already in place (its writer ended
        // between link and unlink), or by another file.
        std::string existing;
        if (attempt > 0 && ReadUnlocked(fileSystem, folder / NativeName(tried), existing, content.size()) &&
            existing == content) {
            return false;
        }
        const std::string next = Digits(key.sequence + static_cast<std::uint64_t>(attempt), 10);
        tried = attempt == 0 ? batchName
                             : batchName.substr(0, key.sequenceAt) + std::wstring(next.begin(), next.end()) + L".jsonl";
        name = tried;
        return true;
    };
    std::wstring placed;
    if (RenameIntoPlace(fileSystem, temporary, folder, nameFor, placed) != 0) {
        return;
    }
    if (placed.empty()) {
        fileSystem.Remove(temporary);
    } else {
        fileSystem.SyncFolder(folder);
    }
}

// A name's units as bytes when every one is ASCII; empty otherwise.
std::string AsciiName(const std::wstring& units) {
    std::string name;
    for (wchar_t unit : units) {
        if (static_cast<unsigned long>(unit) > 0x7F) {
            return std::string();
        }
        name += static_cast<char>(unit);
    }
    return name;
}

} // namespace

void FinishLeftovers(FileSystem& fileSystem, const std::filesystem::path& folder,
                     const std::vector<FolderEntry>& entries) {
    for (const FolderEntry& entry : entries) {
        const std::wstring units = NameUnits(entry.name);
        BatchNameKey key;
        // A file larger than any batch is not the engine's.
        if (ParseBatchName(units, key) && entry.size <= kMostBatchFileBytes) {
            // No writer renames an empty file into place, and a header never starts with NUL: an
            // empty batch file, or one that starts with NUL bytes, is what a power cut left of one
            // whose data had not reached the disk. One its writer still holds is whole. Judged on
            // the file as opened: the listing may have seen a file another process was still
            // filling (a copy into the folder), with its data in place by now.
            FileHandle handle = 0;
            if (fileSystem.OpenUnlocked(folder / entry.name, handle) != 0) {
                continue;
            }
            std::string header;
            // Read succeeds within 0 bytes only for an empty file.
            const bool damaged = fileSystem.Read(handle, header, 0) == 0 ||
                                 (fileSystem.ReadFirstLine(handle, header, kMostHeaderBytes) == 0 && !header.empty() &&
                                  header[0] == '\0');
            if (damaged) {
                fileSystem.Remove(folder / entry.name);
            }
            fileSystem.Close(handle);
            continue;
        }
        const std::size_t batchEnd = units.find(L".jsonl.");
        if (!EndsWith(units, kTemporaryEnd) || batchEnd == std::wstring::npos || entry.size > kMostBatchFileBytes) {
            continue;
        }
        const std::filesystem::path temporary = folder / entry.name;
        FileHandle handle = 0;
        // A temporary that is still locked belongs to a live writer.
        if (fileSystem.OpenUnlocked(temporary, handle) != 0) {
            continue;
        }
        std::string content;
        const bool read = fileSystem.Read(handle, content, kMostBatchFileBytes) == 0;
        const bool complete = read && IsCompleteBatch(content);
        // Its writer may not have waited for the disk; a leftover is rare enough to wait here.
        if (complete) {
            fileSystem.Sync(handle);
        }
        fileSystem.Close(handle);
        if (complete) {
            FinishBatch(fileSystem, folder, temporary, units.substr(0, batchEnd + 6), content);
        } else if (read) {
            fileSystem.Remove(temporary);
        }
    }
}

std::vector<CountFile> ClaimCountFiles(FileSystem& fileSystem, const std::filesystem::path& folder,
                                       const std::vector<FolderEntry>& entries) {
    std::vector<CountFile> claimed;
    for (const FolderEntry& entry : entries) {
        const std::string name = AsciiName(NameUnits(entry.name));
        // A file larger than a count file's text is not one.
        if (!vekshared::IsCountFileName(name) || entry.size > vekshared::kMostCountFileBytes) {
            continue;
        }
        CountFile file;
        file.path = folder / entry.name;
        if (fileSystem.OpenUnlocked(file.path, file.handle) != 0) {
            continue;
        }
        std::string text;
        if (!vekshared::ParseCountFileName(name, file.counts.dropped, file.counts.removed) &&
            (fileSystem.Read(file.handle, text, vekshared::kMostCountFileBytes) != 0 ||
             !vekshared::ParseCountFileText(text, file.counts.dropped, file.counts.removed))) {
            // Cut short by a crash while it was written: nothing in it can be trusted.
            fileSystem.Close(file.handle);
            fileSystem.Remove(file.path);
            continue;
        }
        claimed.push_back(file);
    }
    return claimed;
}

bool WriteCountFile(FileSystem& fileSystem, const std::filesystem::path& folder, const BatchCounts& counts,
                    CountFile& written, const std::string& claimedFor) {
    written.counts = counts;
    const std::string id = NewBatchId();
    std::string name = vekshared::CountFileName(id, counts.dropped, counts.removed);
    if (!claimedFor.empty()) {
        name.resize(name.size() - (sizeof vekshared::kCountFileEnd - 1));
        name += vekshared::kClaimMark + claimedFor + vekshared::kCountFileEnd;
    }
    written.path = folder / NativeName(std::wstring(name.begin(), name.end()));
    const std::string text = vekshared::CountFileText(counts.dropped, counts.removed);
    if (fileSystem.CreateFolders(folder) != 0 || fileSystem.CreateLocked(written.path, written.handle) != 0) {
        return false;
    }
    // The text is for people; a disk too full for it still keeps the file and its name.
    if (fileSystem.Write(written.handle, text.data(), text.size()) == 0) {
        fileSystem.Sync(written.handle);
    }
    return true;
}

void ReleaseCountFile(FileSystem& fileSystem, const CountFile& file) {
    fileSystem.Remove(file.path);
    fileSystem.Close(file.handle);
}

} // namespace analytics_engine
