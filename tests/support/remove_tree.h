#pragma once

// Removes a test's folder while a writer (a thread of the engine, another process) may still
// change what it holds. std::filesystem::remove_all cannot be used for that on Windows: the one
// of GCC 12's runtime goes round forever on an entry it listed that is gone before its turn.

#include <filesystem>
#include <system_error>
#include <vector>

namespace vektest {

// Removes path and everything under it; an entry that vanishes meanwhile counts as removed.
// Returns the first error (an entry made meanwhile leaves its folder not empty).
inline std::error_code RemoveTree(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    if (error) {
        return error;
    }
    if (status.type() == fs::file_type::directory) {
        // Listed first, removed after: the listing never waits on an entry that is gone.
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            entries.push_back(it->path());
        }
        if (error) {
            return fs::exists(path) ? error : std::error_code();
        }
        for (const fs::path& entry : entries) {
            if (const std::error_code failed = RemoveTree(entry)) {
                return failed;
            }
        }
    }
    if (!fs::remove(path, error) && error && !fs::exists(path)) {
        error.clear();
    }
    return error;
}

} // namespace vektest
