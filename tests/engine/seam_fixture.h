#pragma once

// Tests through the engine's seam: a file system that injects faults and a clock the test moves.

#include "AnalyticsSeam.h"
#include "engine_fixture.h"

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace engine_test {

using analytics_engine::FileHandle;
using analytics_engine::FolderEntry;

// The platform error codes the tests inject.
#if defined(_WIN32)
inline constexpr int kNoSpace = ERROR_DISK_FULL;
inline constexpr int kIoError = ERROR_IO_DEVICE;
inline constexpr int kDenied = ERROR_ACCESS_DENIED;
inline constexpr int kTaken = ERROR_ALREADY_EXISTS;
#else
inline constexpr int kNoSpace = ENOSPC;
inline constexpr int kIoError = EIO;
inline constexpr int kDenied = EACCES;
inline constexpr int kTaken = EEXIST;
#endif

// A clock that stands still until the test moves it. The writer's waits last a millisecond of
// real time, whatever their deadline.
class TestClock final : public analytics_engine::Clock {
public:
    std::chrono::steady_clock::time_point Now() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

    std::int64_t UtcMilliseconds() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return utcStart_ + std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
    }

    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++idle_;
        }
        idled_.notify_all();
        wake.wait_for(lock, std::chrono::milliseconds(1));
    }

    // Moves the time on, and returns once the writer has gone round once more at the new time.
    void Advance(std::chrono::milliseconds step) {
        std::unique_lock<std::mutex> lock(mutex_);
        now_ += step;
        const std::uint64_t seen = idle_;
        idled_.wait_for(lock, std::chrono::seconds(20), [&] { return idle_ >= seen + 2; });
    }

    std::chrono::milliseconds Elapsed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
    }

private:
    std::mutex mutex_;
    std::condition_variable idled_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point now_ = start_;
    const std::int64_t utcStart_ = analytics_engine::NativeClock().UtcMilliseconds();
    std::uint64_t idle_ = 0;
};

// Holds every thread that waits at it until it opens: a hook's way to stall the writer in an
// operation while the test goes on.
class Gate {
public:
    explicit Gate(bool open) : open_(open) {}

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_;
};

enum class Operation { CreateLocked, Write, Sync, StartWriteBack, Rename, SyncFolder, Remove };

inline const char* NameOf(Operation operation) {
    static const char* const kNames[] = {"CreateLocked", "Write",      "Sync",  "StartWriteBack",
                                         "Rename",       "SyncFolder", "Remove"};
    return kNames[static_cast<int>(operation)];
}

// The native file system, with a hook before each operation of Operation that may fail it (a
// non-zero platform error code), delay it or change the folder; those calls are counted and logged.
class FaultyFileSystem final : public analytics_engine::FileSystemWrapper {
public:
    FaultyFileSystem() : FileSystemWrapper(analytics_engine::NativeFileSystem()) {}

    // Called with the operation and how many of its kind came before (0 for the first).
    std::function<int(Operation, int)> before;
    // A write that fails writes half its bytes first, as a full disk does.
    bool failHalfway = false;

    int Attempts(Operation operation) {
        std::lock_guard<std::mutex> lock(mutex_);
        return counts_[operation];
    }

    // The operations above in the order they were called, their names separated by blanks.
    std::string Log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

    int CreateLocked(const fs::path& file, FileHandle& handle) override {
        if (const int error = Hook(Operation::CreateLocked)) {
            return error;
        }
        return FileSystemWrapper::CreateLocked(file, handle);
    }
    int Write(FileHandle handle, const char* data, std::size_t size) override {
        if (const int error = Hook(Operation::Write)) {
            if (failHalfway) {
                FileSystemWrapper::Write(handle, data, size / 2);
            }
            return error;
        }
        return FileSystemWrapper::Write(handle, data, size);
    }
    int Sync(FileHandle handle) override {
        if (const int error = Hook(Operation::Sync)) {
            return error;
        }
        return FileSystemWrapper::Sync(handle);
    }
    int StartWriteBack(FileHandle handle) override {
        if (const int error = Hook(Operation::StartWriteBack)) {
            return error;
        }
        return FileSystemWrapper::StartWriteBack(handle);
    }
    int Rename(const fs::path& from, const fs::path& to) override {
        if (const int error = Hook(Operation::Rename)) {
            return error;
        }
        return FileSystemWrapper::Rename(from, to);
    }
    int SyncFolder(const fs::path& folder) override {
        if (const int error = Hook(Operation::SyncFolder)) {
            return error;
        }
        return FileSystemWrapper::SyncFolder(folder);
    }
    int Remove(const fs::path& file) override {
        if (const int error = Hook(Operation::Remove)) {
            return error;
        }
        return FileSystemWrapper::Remove(file);
    }

private:
    int Hook(Operation operation) {
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            count = counts_[operation]++;
            log_ += log_.empty() ? "" : " ";
            log_ += NameOf(operation);
        }
        return before ? before(operation, count) : 0;
    }

    std::mutex mutex_;
    std::map<Operation, int> counts_;
    std::string log_;
};

// Every test of this fixture runs with the faulty file system and the test clock installed.
// The engine on the native file system, with a clock of the test's own (of type OwnClock).
template <class OwnClock>
class WithClock : public EngineTest {
protected:
    void SetUp() override {
        Container()->UnInitialize();
        analytics_engine::InstallClock(&clock_);
        EngineTest::SetUp();
    }

    void TearDown() override {
        Container()->UnInitialize();
        analytics_engine::InstallClock(nullptr);
        EngineTest::TearDown();
    }

    OwnClock clock_;
};

class SeamTest : public EngineTest {
protected:
    void SetUp() override {
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(&files_);
        analytics_engine::InstallClock(&clock_);
        EngineTest::SetUp();
    }

    void TearDown() override {
        files_.before = nullptr;
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(nullptr);
        analytics_engine::InstallClock(nullptr);
        EngineTest::TearDown();
    }

    FaultyFileSystem files_;
    TestClock clock_;
};

} // namespace engine_test
