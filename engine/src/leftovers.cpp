#include "leftovers.h"

#include "file_system.h"

#include <exception>
#include <string>

namespace analytics_engine {

namespace {

constexpr wchar_t kTemporaryEnd[] = L".tmp";
constexpr wchar_t kCountEnd[] = L".count";
// How many later sequence numbers a finished temporary may try when its own name is taken.
constexpr int kNameAttempts = 1000;

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Digits(std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    return digits.size() < width ? std::string(width - digits.size(), '0') + digits : digits;
}

// Reads a whole file no live process holds; false when it cannot.
bool ReadUnlocked(FileSystem& fileSystem, const std::filesystem::path& path, std::string& content) {
    FileHandle handle = 0;
    if (fileSystem.OpenUnlocked(path, handle) != 0) {
        return false;
    }
    const bool read = fileSystem.Read(handle, content) == 0;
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
    std::wstring name = batchName;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::filesystem::path target = folder / NativeName(name);
        const int error = fileSystem.Rename(temporary, target);
        if (error == 0 || !IsNameTaken(error)) {
            return;
        }
        // The same batch already in place (its writer ended between link and unlink).
        std::string existing;
        if (ReadUnlocked(fileSystem, target, existing) && existing == content) {
            fileSystem.Remove(temporary);
            return;
        }
        const std::string next = Digits(key.sequence + static_cast<std::uint64_t>(attempt) + 1, 10);
        name = batchName.substr(0, key.sequenceAt) + std::wstring(next.begin(), next.end()) + L".jsonl";
    }
}

bool ParseCounts(const std::string& text, BatchCounts& counts) {
    const std::size_t dropped = text.find("dropped ");
    const std::size_t removed = text.find("removed ");
    if (text.empty() || text.back() != '\n' || dropped == std::string::npos || removed == std::string::npos) {
        return false;
    }
    try {
        counts.dropped = std::stoull(text.substr(dropped + 8));
        counts.removed = std::stoull(text.substr(removed + 8));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

void FinishLeftovers(FileSystem& fileSystem, const std::filesystem::path& folder,
                     const std::vector<FolderEntry>& entries) {
    for (const FolderEntry& entry : entries) {
        const std::wstring units = NameUnits(entry.name);
        const std::size_t batchEnd = units.find(L".jsonl.");
        if (!EndsWith(units, kTemporaryEnd) || batchEnd == std::wstring::npos) {
            continue;
        }
        const std::filesystem::path temporary = folder / entry.name;
        std::string content;
        // A temporary that is still locked belongs to a live writer.
        if (!ReadUnlocked(fileSystem, temporary, content)) {
            continue;
        }
        if (IsCompleteBatch(content)) {
            FinishBatch(fileSystem, folder, temporary, units.substr(0, batchEnd + 6), content);
        } else {
            fileSystem.Remove(temporary);
        }
    }
}

std::vector<CountFile> ClaimCountFiles(FileSystem& fileSystem, const std::filesystem::path& folder,
                                       const std::vector<FolderEntry>& entries) {
    std::vector<CountFile> claimed;
    for (const FolderEntry& entry : entries) {
        const std::wstring units = NameUnits(entry.name);
        if (!EndsWith(units, kCountEnd) || units.find(L".jsonl") != std::wstring::npos) {
            continue;
        }
        CountFile file;
        file.path = folder / entry.name;
        if (fileSystem.OpenUnlocked(file.path, file.handle) != 0) {
            continue;
        }
        std::string text;
        if (fileSystem.Read(file.handle, text) != 0 || !ParseCounts(text, file.counts)) {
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
                    CountFile& written) {
    written.counts = counts;
    const std::string id = NewBatchId();
    written.path = folder / NativeName(L"vekanalytics-" + std::wstring(id.begin(), id.end()) + kCountEnd);
    const std::string text =
        "dropped " + std::to_string(counts.dropped) + "\nremoved " + std::to_string(counts.removed) + "\n";
    if (fileSystem.CreateFolders(folder) != 0 || fileSystem.CreateLocked(written.path, written.handle) != 0) {
        return false;
    }
    if (fileSystem.Write(written.handle, text.data(), text.size()) != 0 || fileSystem.Sync(written.handle) != 0) {
        fileSystem.Close(written.handle);
        fileSystem.Remove(written.path);
        return false;
    }
    return true;
}

void ReleaseCountFile(FileSystem& fileSystem, const CountFile& file) {
    fileSystem.Remove(file.path);
    fileSystem.Close(file.handle);
}

} // namespace analytics_engine
