#pragma once

// Writing one batch file: a locked temporary, its content, the disk asked to keep it, and the
// rename into place that never replaces a file. Shared by the writer and by the finishing of a
// temporary an earlier process left complete.

#include "AnalyticsSeam.h"

#include <filesystem>
#include <functional>
#include <string>

namespace analytics_engine {

// How many later names a batch file tries when its own is taken by another file.
constexpr int kNameAttempts = 1000;

// Gives the name to try at attempt (0 first, up to kNameAttempts); false stops the attempts.
using NameAttempt = std::function<bool(int attempt, std::wstring& name)>;

// Renames temporary into folder under the first name nameFor gives that is free, never
// replacing a file. Returns 0, or the error of the last attempt; placed gets the name used, and
// stays empty when nameFor stopped the attempts.
int RenameIntoPlace(FileSystem& fileSystem, const std::filesystem::path& temporary, const std::filesystem::path& folder,
                    const NameAttempt& nameFor, std::wstring& placed);

struct BatchFileResult {
    int error = 0;
    const char* step = ""; // the operation that failed
    std::wstring name;     // where the file was placed
};

// Writes content into folder as the temporary temporaryName (the folder made again when it is
// missing), syncs it when sync (else asks the system to start writing it out), renames it into
// place while it is still open and locked, so that no other process takes it for a leftover,
// and syncs the folder when sync. On failure the temporary is emptied, then removed: one that
// cannot be removed is left empty, never whole.
BatchFileResult WriteBatchFile(FileSystem& fileSystem, const std::filesystem::path& folder,
                               const std::wstring& temporaryName, const std::string& content, bool sync,
                               const NameAttempt& nameFor);

} // namespace analytics_engine
