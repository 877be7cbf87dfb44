#pragma once

// An exclusive lock on a batch file, the one the engine takes before it removes a file (flock,
// on the open file): while the shipper holds it, the engine's quota passes the file over.

#include <filesystem>

namespace vekship {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Locks the regular file that has this name now, without waiting; false while another
    // holds its lock (its writer still closing it, the engine removing it), when it is gone or
    // when it is not a regular file.
    bool Take(const std::filesystem::path& file);
    bool Held() const { return fd_ >= 0; }

private:
    void Release();

    int fd_ = -1;
};

} // namespace vekship
