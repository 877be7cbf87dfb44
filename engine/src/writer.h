#pragma once

// The engine's writer: a thread that takes the events handed over and writes them as batch
// files, off the data lock and in hand-over order. It sleeps until there is work: a hand-over,
// a flush, held events reaching their time (VEKANALYTICS_MAX_DELAY_MS) or their byte share, a
// retry falling due. When the thread cannot start, the calling threads save at Flush and
// UnInitialize instead.

#include "Analytics/Analytics.h"
#include "backoff.h"
#include "batch_format.h"
#include "batch_name.h"
#include "count_files.h"
#include "engine_settings.h"
#include "flush_waits.h"
#include "outbox.h"
#include "quota.h"
#include "vekshared/write_order.h"

#include <algorithm>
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
    // writer. Events beyond the caps are dropped, oldest first.
    void HandOver();
    // With dataMutex held, before an event is appended: tells the writer when the first event
    // comes to be held (its time starts) or the held events fill half their share of the byte
    // cap; the writer then takes them. Moves nothing unless the writer has not come by the time
    // they outgrow their share: then hands them over itself.
    void NoteHeld();
    // Hands over what is held and returns once everything handed over before is written or a
    // write of it has failed. Without a writer thread it tries to start one, else writes here.
    void Flush();

    // Reads the settings and starts the thread, unless it is running. Not concurrent with Stop.
    void Start();
    // Stops the thread after its current write and joins it (without one, writes what is
    // queued here); keeps a count file of what is left unwritten.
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
    };

    void Run();
    // One turn of the loop; false when there is nothing to do before deadline.
    bool Step(std::unique_lock<std::mutex>& lock, TimePoint now, TimePoint& deadline);
    // The writer's steps; each is called with lock held and returns with it held.
    // Writes the oldest queued events, taken into batch; false when the write failed.
    bool WriteNext(std::unique_lock<std::mutex>& lock, TimePoint now, bool mayWait, Batch& batch);
    void TakeHeld(std::unique_lock<std::mutex>& lock);
    // How long held events wait for the writer to take them: 4/5 of the loss bound, leaving
    // the rest for writing the file.
    std::chrono::milliseconds HeldWait() const {
        return std::max(std::chrono::milliseconds(1), settings_.maxDelay * 4 / 5);
    }
    void PrepareFolder(std::unique_lock<std::mutex>& lock);
    // Without a thread: writes what is queued on the calling thread, until a write fails.
    void SaveHere(std::unique_lock<std::mutex>& lock);
    // Hands over with both locks held.
    void HandOverLocked();
    // With lock held: starts the thread; false (said once on standard error) when it cannot.
    bool StartThread();
    // With lock held, once the thread has left its loop or is told to: joins it, the lock
    // given up meanwhile.
    void JoinThread(std::unique_lock<std::mutex>& lock);
    // After a write, with lock held: the bookkeeping of its outcome, written once for every
    // path that writes.
    void Succeeded(const BatchCounts& own);
    void Failed(Batch& batch, const Outcome& outcome, TimePoint now);
    // After an exception from a step that was writing batch, with lock taken again.
    void AfterException(std::unique_lock<std::mutex>& lock, Batch& batch);
    // A batch goes back to the front of the queue; counted as dropped when there is no room.
    void PutBackOrDrop(Batch& batch);
    // A forked child: the writer belongs to the parent.
    bool ForeignProcess() const;

    // Writes one batch file. Writer thread only (or one calling thread without it).
    Outcome WriteBatch(const Batch& batch, const BatchCounts& counts, const std::string& batchId, bool mayWait);
    // Held events take up to a quarter of the byte cap, queued ones the rest.
    std::uint64_t QueuedBytesLimit() const { return settings_.maxHeldBytes - settings_.maxHeldBytes / 4; }
    // Replaces this process's count file with one carrying what is left unwritten, and leaves
    // the claims for the next start; with lock held.
    void KeepCountOfUnwritten();
    // The process ends while a write is in flight on a thread that does not come back in time;
    // with lock held. See writer.cpp.
    void LeaveInFlight();
    std::filesystem::path SnapshotFolder(bool mayWait, bool& known);

    std::mutex& dataMutex_;
    AnalyticsNode& held_;
    std::atomic<std::uint64_t> heldBytesLimit_{std::uint64_t{64} * 1024 * 1024 / 4};
    std::atomic<std::uint64_t> startedIn_{0}; // the process that started the writer
    // Guarded by dataMutex_: since the last hand-over, the writer was told of held events, of
    // held events past half their byte share.
    bool heldNoted_ = false;
    bool heldFull_ = false;

    std::mutex settingsMutex_;
    // Guarded by settingsMutex_.
    AppInfoStrings appInfo_;
    std::wstring savePath_;
    std::wstring prefix_;

    std::mutex mutex_;
    std::condition_variable wake_;     // the writer waits on it
    std::condition_variable answered_; // flushes (and savers without a thread) wait on it
    // Guarded by mutex_.
    EngineSettings settings_;
    Outbox outbox_;
    // Lists with room for a hand-over's events, made on the writer's side, each of which takes
    // the place of the held ones as they are handed over: the client thread that fills it does
    // not grow it under the data lock.
    std::vector<AnalyticsNode> spares_;
    std::uint64_t lastTicket_ = 0;
    BatchCounts pending_; // this process's counts, to be reported by the next batch written
    FlushWaits flushes_;
    CountFiles countFiles_;
    Backoff backoff_;
    bool running_ = false; // the thread runs
    bool stopping_ = false;
    bool threadless_ = false; // started without a thread: calling threads save
    bool savingHere_ = false; // a calling thread saves
    bool folderChanged_ = true;
    bool recovering_ = false;
    bool waiting_ = false;     // the writer sleeps
    bool napping_ = false;     // the writer sleeps a nap: a hand-over need not wake it
    bool handedOver_ = false;  // a client thread handed events over since the writer last slept
    bool heldWatched_ = false; // the writer looks at the held events at heldDue_
    // The write in flight off the lock: its batch's id (empty when none), what its header
    // reports of this process's counts, and its events.
    std::string inFlightId_;
    BatchCounts inFlightOwn_;
    std::uint64_t inFlightEvents_ = 0;
    std::string leftInFlight_; // the id of the write the process's end did not wait for
    TimePoint heldDue_{};
    bool takeHeld_ = false; // held events are past half their byte share
    std::uint64_t failures_ = 0;
    TimePoint lastDebugLine_{};
    bool debugLineWritten_ = false;
    std::thread thread_;

    // The writing side's own: the writer thread's, or the one saving thread's without it.
    Batch writing_; // the batch being written, kept for its room
    std::uint64_t sequence_ = 0;
    vekshared::NameTimes nameTimes_;
    Quota quota_;
};

// Registers what saves the engine's events at a normal process exit, once (platform code).
void KeepAtProcessExit(Writer& writer);

} // namespace analytics_engine
