#pragma once

// The engine's seam: every file operation and every reading of the time goes through the two
// interfaces below. The shipped engine (Analytics) always uses the native ones. The test build
// of the engine (AnalyticsSeamed, the same sources compiled with ANALYTICS_TEST_SEAM) also
// exports InstallFileSystem and InstallClock, so that a test can put its own in their place:
//
//   class SlowFolder : public analytics_engine::FileSystemWrapper {   // every write takes 100 ms
//   public:
//       SlowFolder() : FileSystemWrapper(analytics_engine::NativeFileSystem()) {}
//       int Write(FileHandle file, const char* data, std::size_t size) override {
//           std::this_thread::sleep_for(std::chrono::milliseconds(100));
//           return FileSystemWrapper::Write(file, data, size);
//       }
//   };
//   SlowFolder slow;
//   analytics_engine::InstallFileSystem(&slow);  // before AnalyticsContainer::Initialize
//   ...
//   analytics_engine::InstallFileSystem(nullptr); // back to the native one, after UnInitialize
//
// Install only while the engine is stopped (before Initialize or after UnInitialize); the
// installed object must outlive its use. The file system's members are called one at a time,
// on the writer's side: its thread, the thread in Initialize or UnInitialize, a thread saving at
// Flush while no writer thread runs, and at process exit the thread that exits. The clock's Now
// is also called on client threads, at the same time as the writer's.
//
// Results: 0 for success, otherwise the platform's error code (errno, or GetLastError on
// Windows). A fault-injecting file system returns such a code (ENOSPC, EIO, EACCES, ... or
// ERROR_DISK_FULL, ...) instead of forwarding.

#include "Analytics/AnalyticsExport.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace analytics_engine {

// An open file: a file descriptor, or a Windows HANDLE.
using FileHandle = std::intptr_t;

struct FolderEntry {
    std::filesystem::path name; // the name only, without the folder
    std::uint64_t size = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Creates folder and every missing level above it; 0 when it already exists.
    virtual int CreateFolders(const std::filesystem::path& folder) = 0;
    // Creates file, which must not exist yet, for writing, and holds an exclusive lock on it
    // until Close (flock, or a Windows handle that shares nothing but deletion), so that other
    // processes see that its writer is alive.
    virtual int CreateLocked(const std::filesystem::path& file, FileHandle& handle) = 0;
    // Opens an existing regular file for reading and takes its exclusive lock without waiting;
    // fails (EWOULDBLOCK, ERROR_SHARING_VIOLATION) while a live process holds it. Never follows a
    // link, never waits for the other end of a FIFO or device: anything but a regular file under
    // that name fails (ELOOP, EINVAL, ERROR_CANT_ACCESS_FILE ...).
    virtual int OpenUnlocked(const std::filesystem::path& file, FileHandle& handle) = 0;
    // Writes all of data.
    virtual int Write(FileHandle handle, const char* data, std::size_t size) = 0;
    // Reads the file from its start to its end; fails (EFBIG, ERROR_FILE_TOO_LARGE) without
    // reading when it holds more than most bytes.
    virtual int Read(FileHandle handle, std::string& content, std::size_t most) = 0;
    // Makes what was written durable (fsync, FlushFileBuffers).
    virtual int Sync(FileHandle handle) = 0;
    // Asks the system to start writing what was written out to the disk, without waiting for it
    // (sync_file_range on Linux; nothing where there is no such call, Windows included). Only a
    // hint: its result may be ignored.
    virtual int StartWriteBack(FileHandle handle) = 0;
    // Cuts the open file to no bytes through its handle (ftruncate, SetEndOfFile), which a
    // read-only folder or another program holding the file does not prevent.
    virtual int Truncate(FileHandle handle) = 0;
    virtual int Close(FileHandle handle) = 0;
    // Renames from to to, never replacing an existing file (EEXIST, ERROR_ALREADY_EXISTS).
    virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual int Remove(const std::filesystem::path& file) = 0;
    // Makes the folder's entries durable after a rename (a no-op where renames are).
    virtual int SyncFolder(const std::filesystem::path& folder) = 0;
    // The folder's regular files (not its subfolders, links or devices), in no particular order.
    virtual int List(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) = 0;
    // The file's first line, read from its start: up to its first '\n' (left out) or its first
    // NUL (kept, as a header never holds one) or its end. Fails (EFBIG, ERROR_FILE_TOO_LARGE)
    // when no such end comes within most bytes.
    virtual int ReadFirstLine(FileHandle handle, std::string& line, std::size_t most) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time: the loss bound, retry waits and the rate of debug lines.
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // Milliseconds since 1970 (UTC), for batch file names.
    virtual std::int64_t UtcMilliseconds() = 0;
    // Called by the idle writer, holding lock: waits on wake until deadline (in Now()'s time)
    // or until woken; may return early. A deadline of time_point::max() waits until woken.
    virtual void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                           std::chrono::steady_clock::time_point deadline) = 0;
};

// A file system that forwards every member to a target: a test derives from it and overrides
// only what it changes.
class FileSystemWrapper : public FileSystem {
public:
    explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

    FileSystem& target() const { return target_; }

    int CreateFolders(const std::filesystem::path& folder) override { return target_.CreateFolders(folder); }
    int CreateLocked(const std::filesystem::path& file, FileHandle& handle) override {
        return target_.CreateLocked(file, handle);
    }
    int OpenUnlocked(const std::filesystem::path& file, FileHandle& handle) override {
        return target_.OpenUnlocked(file, handle);
    }
    int Write(FileHandle handle, const char* data, std::size_t size) override {
        return target_.Write(handle, data, size);
    }
    int Read(FileHandle handle, std::string& content, std::size_t most) override {
        return target_.Read(handle, content, most);
    }
    int Sync(FileHandle handle) override { return target_.Sync(handle); }
    int StartWriteBack(FileHandle handle) override { return target_.StartWriteBack(handle); }
    int Truncate(FileHandle handle) override { return target_.Truncate(handle); }
    int Close(FileHandle handle) override { return target_.Close(handle); }
    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return target_.Rename(from, to);
    }
    int Remove(const std::filesystem::path& file) override { return target_.Remove(file); }
    int SyncFolder(const std::filesystem::path& folder) override { return target_.SyncFolder(folder); }
    int List(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) override {
        return target_.List(folder, entries);
    }
    int ReadFirstLine(FileHandle handle, std::string& line, std::size_t most) override {
        return target_.ReadFirstLine(handle, line, most);
    }

private:
    FileSystem& target_;
};

// A clock that forwards every member to a target, as FileSystemWrapper does.
class ClockWrapper : public Clock {
public:
    explicit ClockWrapper(Clock& target) : target_(target) {}

    std::chrono::steady_clock::time_point Now() override { return target_.Now(); }
    std::int64_t UtcMilliseconds() override { return target_.UtcMilliseconds(); }
    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point deadline) override {
        target_.WaitUntil(wake, lock, deadline);
    }

private:
    Clock& target_;
};

#if defined(ANALYTICS_TEST_SEAM)
// The file system the engine uses unless another is installed.
ANALYTICS_API FileSystem& NativeFileSystem();
// The clock the engine uses unless another is installed.
ANALYTICS_API Clock& NativeClock();
// Makes the engine use fileSystem (null: the native one again).
ANALYTICS_API void InstallFileSystem(FileSystem* fileSystem);
// Makes the engine use clock (null: the native one again).
ANALYTICS_API void InstallClock(Clock* clock);
// While refused, each start of the writer thread fails as it does when the system has no
// thread to give (std::system_error).
ANALYTICS_API void RefuseThreadStarts(bool refuse);
// The next count allocations of a batch's text on the writer's side fail with std::bad_alloc.
ANALYTICS_API void FailAllocations(int count);
#endif

} // namespace analytics_engine
