#pragma once

// The engine's writer: a thread that takes the events handed over and writes them as batch
// files, off the data lock and in hand-over order; retries failed writes with a growing wait;
// bounds how long an event waits, how many are kept and how much the folder holds.

#include "Analytics/Analytics.h"
#include "batch_format.h"
#include "batch_name.h"
#include "engine_settings.h"
#include "leftovers.h"
#include "outbox.h"
#include "quota.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace analytics_engine {

class Writer {
public:
    // held is the user-data node, guarded by dataMutex.
    Writer(std::mutex& dataMutex, AnalyticsNode& held);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void SetAppInfo(const AppInfoStrings& appInfo);
    void SetSavePath(const std::wstring& path);
    void SetPrefix(const std::wstring& prefix);

    // With dataMutex held: moves what is held onto the queue in constant time and wakes the
    // writer unless it looks at the queue soon by itself. Events beyond the caps are dropped,
    // oldest first.
    void HandOver();
    // With dataMutex held: hands over what is held when it holds more than a quarter of the
    // byte cap, so that held and queued events together stay within it.
    void KeepHeldWithinBytes();
    // Hands over what is held and returns once everything handed over before is written or a
    // write of it has failed (at once when the writer is not running).
    void Flush();

    // Reads the settings and starts the thread, unless it is running. Not concurrent with Stop.
    void Start();
    // Stops the thread after its current write and joins it; keeps a count file of what is
    // left unwritten.
    void Stop();

    // At a normal process exit with the thread possibly running (POSIX): a flush bounded in
    // time, then a count file of what is left.
    void SaveAtExit();
    // At process exit after every other thread was killed (Windows): writes what is held and
    // queued on this thread when no lock is taken; never waits for a lock.
    void SaveWithoutThreads();

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Outcome {
        int error = 0;
        const char* step = "";
        BatchCounts passed{}; // what the files the quota removed held and reported
    };

    void Run();
    // The writer's steps; each is called with lock held and returns with it held.
    void WriteNext(std::unique_lock<std::mutex>& lock, TimePoint now);
    void PollHeld(std::unique_lock<std::mutex>& lock, TimePoint now);
    void PrepareFolder(std::unique_lock<std::mutex>& lock);
    // Waits for work until deadline at the latest.
    void Wait(std::unique_lock<std::mutex>& lock, TimePoint now, TimePoint deadline);
    // Hands over with both locks held.
    void HandOverLocked();

    // Writes one batch file. Writer thread only (or at exit when it is not running).
    Outcome WriteBatchFile(const Batch& batch, const BatchCounts& counts, bool mayWait);
    Outcome WriteOnce(const Batch& batch, const BatchCounts& counts, bool mayWait);
    // Held events take up to a quarter of the byte cap, queued ones the rest.
    std::uint64_t QueuedBytesLimit() const { return settings_.maxHeldBytes - settings_.maxHeldBytes / 4; }
    // How often the writer looks at what is held; with lock held.
    std::chrono::milliseconds PollInterval() const;
    // Replaces this process's count file with one carrying what is left unwritten; with lock held.
    void KeepCountOfUnwritten();
    std::filesystem::path SnapshotFolder(bool mayWait, bool& known);

    std::mutex& dataMutex_;
    AnalyticsNode& held_;
    std::atomic<std::uint64_t> heldBytesLimit_{std::uint64_t{64} * 1024 * 1024 / 4};
    std::atomic<std::uint64_t> startedIn_{0}; // the process that started the writer

    std::mutex settingsMutex_;
    // Guarded by settingsMutex_.
    AppInfoStrings appInfo_;
    std::wstring savePath_;
    std::wstring prefix_;

    std::mutex mutex_;
    std::condition_variable wake_;     // the writer waits on it
    std::condition_variable answered_; // flushes wait on it
    // Guarded by mutex_.
    EngineSettings settings_;
    Outbox outbox_;
    // Lists with room for a hand-over's events, made on the writer thread, each of which takes
    // the place of the held ones as they are handed over: the client thread that fills it does
    // not grow it under the data lock.
    std::vector<AnalyticsNode> spares_;
    std::uint64_t lastTicket_ = 0;
    BatchCounts pending_; // to be reported by the next batch written
    std::uint64_t flushRequested_ = 0;
    std::uint64_t flushAnswered_ = 0;
    std::uint64_t flushTarget_ = 0;
    std::uint64_t writtenThrough_ = 0; // every hand-over with a ticket up to it is written or dropped
    bool running_ = false;
    bool stopping_ = false;
    bool folderChanged_ = true;
    bool failing_ = false;
    bool recovering_ = false;
    TimePoint retryAt_{};
    std::chrono::milliseconds backoff_{0};
    std::uint64_t failures_ = 0;
    int lastError_ = 0;
    const char* lastStep_ = "";
    TimePoint lastDebugLine_{};
    bool debugLineWritten_ = false;
    // The writer waits for work; a hand-over wakes it only when wakeOnHandOver_ says so, or when
    // the queue fills up.
    bool waiting_ = false;
    bool wakeOnHandOver_ = true;
    TimePoint lastTaken_{}; // when the writer last took events to write
    bool sawHeld_ = false;
    bool handedSinceSight_ = false;
    TimePoint nextPoll_{};
    std::vector<CountFile> claims_; // count files of earlier processes, until reported
    bool ownCountKept_ = false;
    CountFile ownCount_;
    std::thread* thread_ = nullptr;

    // The writer thread's own (and the exiting thread's, once the writer is gone).
    Batch writing_; // the batch being written, kept for its room
    std::uint64_t sequence_ = 0;
    std::int64_t lastFileTime_ = 0;
    Quota quota_;
};

// Registers what saves the engine's events at a normal process exit, once (platform code).
void KeepAtProcessExit(Writer& writer);

} // namespace analytics_engine
