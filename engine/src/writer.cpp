#include "writer.h"

#include "batch_file.h"
#include "file_system.h"
#include "leftovers.h"
#include "process_exit.h"
#include "seam_points.h"
#include "vekshared/widen_bytes.h"
#include "vekshared/write_order.h"
#include "writer_thread.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

namespace analytics_engine {

namespace {

constexpr std::chrono::milliseconds kDebugLineInterval{1000};
// How long a normal process exit waits for the writer.
constexpr std::chrono::milliseconds kExitBound{2000};
// Without failures, queued hand-overs are merged into files of at most this many events, so
// that the queue keeps room while one file is being written.
constexpr std::size_t kMergedEvents = kMaxUnwrittenEvents / 2;
// After writing what a client thread handed over, the writer naps this long before it sleeps
// until woken: while the client records at full speed its next hand-over comes within the nap,
// and the writer finds it without the client thread making the system call that wakes a sleeper.
constexpr std::chrono::milliseconds kNap{1};
// The hand-over that makes this many queued wakes a napping writer all the same: a flush then
// waits for the writing of about this many hand-overs at most, not of a whole nap's.
constexpr std::size_t kMostQueuedInANap = 3;
constexpr int kNoSavePath = -1;
constexpr int kNoMemory = -2;

// The most room a spare list for the held events gets, and the most spares kept.
constexpr unsigned int kMostSpareRoom = 1024;
constexpr std::size_t kMostSpares = 8;

// Room for as many events as the batch's largest hand-over held.
unsigned int SpareRoom(const Batch& batch) {
    unsigned int largest = 0;
    for (const Handover& part : batch.parts) {
        largest = std::max(largest, part.events.size());
    }
    return std::min(largest, kMostSpareRoom);
}

std::string ReasonOf(int error) {
    if (error == kNoSavePath) {
        return "no save path";
    }
    return error == kNoMemory ? std::string("out of memory") : ErrorText(error);
}

} // namespace

Writer::Writer(std::mutex& dataMutex, AnalyticsNode& held) : dataMutex_(dataMutex), held_(held) {}

void Writer::SetAppInfo(const AppInfoStrings& appInfo) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    appInfo_ = appInfo;
}

void Writer::SetPrefix(const std::wstring& prefix) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    prefix_ = prefix;
}

void Writer::SetSavePath(const std::wstring& path) {
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        if (savePath_ == path) {
            return;
        }
        savePath_ = path;
    }
    {
        // A new folder is looked at and tried at once.
        std::lock_guard<std::mutex> lock(mutex_);
        folderChanged_ = true;
        backoff_.TryAt(ActiveClock().Now());
    }
    wake_.notify_one();
}

bool Writer::ForeignProcess() const {
    const std::uint64_t started = startedIn_.load(std::memory_order_relaxed);
    return started != 0 && started != CurrentProcessId();
}

void Writer::HandOverLocked() {
    heldNoted_ = false;
    heldFull_ = false;
    takeHeld_ = false;
    // Nothing is held after this, so no look is due: the next event held sets the next one
    // (waking the writer for it), and a writer whose client went quiet sleeps through.
    heldWatched_ = false;
    if (held_.empty()) {
        return;
    }
    const unsigned int handed = held_.size();
    // Moving the node moves its list of children: constant time.
    outbox_.Push(std::move(held_), ++lastTicket_);
    if (!spares_.empty()) {
        held_ = std::move(spares_.back());
        spares_.pop_back();
    } else {
        // No spare made yet: room for as many events is made here, which spares growing the
        // list step by step under the data lock. Only a saving: without memory, it grows.
        try {
            held_.reserve(std::min(handed, kMostSpareRoom));
        } catch (const std::bad_alloc&) {
        }
    }
    pending_.dropped += outbox_.Trim(kMaxUnwrittenEvents, QueuedBytesLimit());
}

void Writer::NoteHeld() {
    if (held_.empty()) {
        if (heldNoted_) {
            return;
        }
        heldNoted_ = true;
        if (ForeignProcess()) {
            return;
        }
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A look due no later comes soon enough: the event came after it was set.
            const TimePoint due = ActiveClock().Now() + HeldWait();
            if (!heldWatched_ || heldDue_ > due) {
                heldWatched_ = true;
                heldDue_ = due;
                // A napping writer sets its deadline by the look when the nap ends.
                wake = waiting_ && !napping_;
            }
        }
        if (wake) {
            wake_.notify_one();
        }
        return;
    }
    const std::uint64_t share = heldBytesLimit_.load(std::memory_order_relaxed);
    const std::size_t bytes = held_.byteSize();
    if (bytes <= share / 2) {
        return;
    }
    if (heldFull_) {
        // The writer was told at half the share and has not come: it is building or writing a
        // batch, for as long as the disk takes. Beyond the share the held events are handed
        // over here, so that the byte cap holds whatever the writer is doing.
        if (bytes > share) {
            HandOver();
        }
        return;
    }
    heldFull_ = true;
    if (ForeignProcess()) {
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        takeHeld_ = true;
        wake = waiting_;
    }
    if (wake) {
        wake_.notify_one();
    }
}

void Writer::HandOver() {
    if (held_.empty()) {
        return;
    }
    if (ForeignProcess()) {
        // A forked child saves nothing: what it records goes.
        held_.clear();
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        HandOverLocked();
        handedOver_ = true;
        wake = waiting_ && (!napping_ || outbox_.handOvers() >= kMostQueuedInANap);
    }
    if (wake) {
        wake_.notify_one();
    }
}

void Writer::Flush() {
    if (ForeignProcess()) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    {
        std::lock_guard<std::mutex> data(dataMutex_);
        lock.lock();
        // The writer is woken below, once the data lock is free: a wake-up is a system call.
        HandOverLocked();
    }
    if (!running_ && threadless_ && !StartThread()) {
        SaveHere(lock);
        return;
    }
    if (!running_ || stopping_) {
        return;
    }
    const FlushRequest request = flushes_.Request(lastTicket_);
    wake_.notify_one();
    answered_.wait(lock, [&] { return flushes_.Answered(request) || !running_; });
}

bool Writer::StartThread() {
    try {
        thread_ = StartWriterThread([this] { Run(); });
    } catch (const std::exception& error) {
        threadless_ = true;
        static std::atomic<bool> said{false};
        if (!said.exchange(true)) {
            std::fprintf(stderr,
                         "VekAnalytics engine: the writer thread could not start (%s); events are saved on the "
                         "calling thread at Flush and UnInitialize until it starts\n",
                         error.what());
        }
        return false;
    }
    running_ = true;
    threadless_ = false;
    return true;
}

void Writer::Start() {
    if (ForeignProcess()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
        return;
    }
    settings_ = ReadEngineSettings();
    pending_.settings = &settings_;
    std::fputs(settings_.notices.c_str(), stderr);
    heldBytesLimit_.store(settings_.maxHeldBytes / 4, std::memory_order_relaxed);
    stopping_ = false;
    folderChanged_ = true;
    heldWatched_ = false;
    // What it counted is still held here and is written by this run.
    countFiles_.ReleaseOwn(ActiveFileSystem());
    startedIn_.store(CurrentProcessId());
    KeepAtProcessExit(*this);
    StartThread();
}

void Writer::Stop() {
    if (ForeignProcess()) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_ && !threadless_) {
        return;
    }
    if (running_) {
        stopping_ = true;
        wake_.notify_all();
        JoinThread(lock);
    } else {
        SaveHere(lock);
        threadless_ = false;
    }
    KeepCountOfUnwritten();
}

void Writer::JoinThread(std::unique_lock<std::mutex>& lock) {
    std::thread finished = std::move(thread_);
    lock.unlock();
    finished.join();
    lock.lock();
}

void Writer::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        TimePoint deadline = TimePoint::max();
        try {
            if (Step(lock, ActiveClock().Now(), deadline)) {
                continue;
            }
        } catch (const std::exception&) {
            // Waits as after a failed write: a fault that repeats never keeps the thread busy.
            AfterException(lock, writing_);
            deadline = backoff_.retryAt();
        }
        // A nap that brings no hand-over ends the naps.
        napping_ = std::exchange(handedOver_, false);
        if (napping_) {
            deadline = std::min(deadline, ActiveClock().Now() + kNap);
        }
        waiting_ = true;
        ActiveClock().WaitUntil(wake_, lock, deadline);
        waiting_ = false;
        napping_ = false;
    }
    running_ = false;
    answered_.notify_all();
}

bool Writer::Step(std::unique_lock<std::mutex>& lock, TimePoint now, TimePoint& deadline) {
    if (folderChanged_) {
        PrepareFolder(lock);
        return true;
    }
    if (flushes_.waiting() && (outbox_.empty() || outbox_.frontTicket() > flushes_.target())) {
        // A client that flushes wants its events out now, not more of them soon: no nap.
        handedOver_ = false;
        flushes_.AnswerThrough(flushes_.latest());
        answered_.notify_all();
        return true;
    }
    if (!outbox_.empty() && (flushes_.waiting() || backoff_.Due(now))) {
        WriteNext(lock, now, true, writing_);
        return true;
    }
    if (takeHeld_ || (heldWatched_ && now >= heldDue_)) {
        TakeHeld(lock);
        return true;
    }
    // Asleep until something is due: a retry, held events' time; woken by hand-overs, flushes
    // and the first event held.
    if (!outbox_.empty()) {
        deadline = backoff_.retryAt();
    }
    if (heldWatched_) {
        deadline = std::min(deadline, heldDue_);
    }
    return false;
}

void Writer::TakeHeld(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::lock_guard<std::mutex> data(dataMutex_);
    lock.lock();
    HandOverLocked();
}

void Writer::PrepareFolder(std::unique_lock<std::mutex>& lock) {
    folderChanged_ = false;
    lock.unlock();
    bool known = false;
    const std::filesystem::path folder = SnapshotFolder(true, known);
    FileSystem& fileSystem = ActiveFileSystem();
    std::vector<FolderEntry> entries;
    const bool listed = known && fileSystem.List(folder, entries) == 0;
    if (listed) {
        FinishLeftovers(fileSystem, folder, entries);
        fileSystem.List(folder, entries);
        quota_.SetFolder(folder);
    }
    lock.lock();
    if (listed) {
        // Claims are renamed and removed under the writer's lock, which the exit paths take:
        // rare, only where an earlier process left counts.
        countFiles_.Claim(fileSystem, folder, entries);
    }
}

void Writer::SaveHere(std::unique_lock<std::mutex>& lock) {
    answered_.wait(lock, [this] { return !savingHere_; });
    savingHere_ = true;
    try {
        if (folderChanged_) {
            PrepareFolder(lock);
        }
        while (!outbox_.empty() && WriteNext(lock, ActiveClock().Now(), true, writing_)) {
        }
    } catch (const std::exception&) {
        AfterException(lock, writing_);
    }
    savingHere_ = false;
    answered_.notify_all();
}

bool Writer::WriteNext(std::unique_lock<std::mutex>& lock, TimePoint now, bool mayWait, Batch& batch) {
    const bool flushWaiting = flushes_.waiting();
    const std::uint64_t answering = flushes_.latest();
    outbox_.Take(recovering_ ? kRecoveryBatchEvents : kMergedEvents,
                 static_cast<std::size_t>(std::max<std::uint64_t>(settings_.maxHeldBytes / 4, 1)), batch);
    const BatchCounts own = pending_;
    // As many spares as hand-overs came in during the last write, and one more.
    const std::size_t sparesWanted = std::min(kMostSpares, batch.parts.size() + 1);
    const std::size_t sparesToMake = sparesWanted > spares_.size() ? sparesWanted - spares_.size() : 0;
    FileSystem& fileSystem = ActiveFileSystem();
    const std::string batchId = NewBatchId();
    BatchCounts counts = own;
    if (countFiles_.hasClaims()) {
        const BatchCounts claimed = countFiles_.MarkFor(fileSystem, batchId);
        counts.dropped += claimed.dropped;
        counts.removed += claimed.removed;
    }
    inFlightId_ = batchId;
    inFlightOwn_ = own;
    inFlightEvents_ = batch.events;
    lock.unlock();

    const Outcome outcome = WriteBatch(batch, counts, batchId, mayWait);
    std::vector<AnalyticsNode> made;
    if (outcome.error == 0) {
        try {
            made.resize(sparesToMake);
            for (AnalyticsNode& spare : made) {
                spare.reserve(SpareRoom(batch));
            }
        } catch (const std::bad_alloc&) {
            made.clear();
        }
        // The events' memory is freed here, off the lock.
        batch.clear();
    }
    lock.lock();
    if (batchId == leftInFlight_) {
        // The process's end counted the write as it was: its outcome changes nothing.
        return false;
    }
    inFlightId_.clear();
    if (outcome.error != 0) {
        Failed(batch, outcome, now);
        if (flushWaiting) {
            flushes_.AnswerThrough(answering);
            answered_.notify_all();
        }
        return false;
    }
    // Only this side adds spares: with those made, there are at most kMostSpares.
    for (AnalyticsNode& spare : made) {
        spares_.push_back(std::move(spare));
    }
    Succeeded(own);
    return true;
}

void Writer::Succeeded(const BatchCounts& own) {
    pending_.dropped -= own.dropped;
    pending_.removed -= own.removed;
    pending_.settings = nullptr;
    countFiles_.Reported(ActiveFileSystem());
    backoff_.Succeeded();
    recovering_ = recovering_ && !outbox_.empty();
    // The hand-overs before the oldest one queued are all written (or dropped) now.
    flushes_.WrittenThrough(outbox_.empty() ? lastTicket_ : outbox_.frontTicket() - 1);
    answered_.notify_all();
}

void Writer::AfterException(std::unique_lock<std::mutex>& lock, Batch& batch) {
    if (!lock.owns_lock()) {
        lock.lock();
    }
    // Whatever failed (memory, most likely), the batch being written stays queued or is
    // counted, waiting flushes are answered, and the next try waits as after a failed write.
    Failed(batch, Outcome{kNoMemory, "memory"}, ActiveClock().Now());
    flushes_.AnswerThrough(flushes_.latest());
    answered_.notify_all();
}

void Writer::PutBackOrDrop(Batch& batch) {
    try {
        outbox_.PutBack(std::move(batch));
    } catch (const std::bad_alloc&) {
        pending_.dropped += batch.events;
        batch.clear();
    }
}

void Writer::Failed(Batch& batch, const Outcome& outcome, TimePoint now) {
    // Back in the queue, the batch's events are the oldest there: the first to go beyond the caps.
    PutBackOrDrop(batch);
    pending_.dropped += outbox_.Trim(kMaxUnwrittenEvents, QueuedBytesLimit());
    recovering_ = true;
    ++failures_;
    backoff_.Failed(ActiveClock().Now());
    if (!settings_.debug || (debugLineWritten_ && now - lastDebugLine_ < kDebugLineInterval)) {
        return;
    }
    debugLineWritten_ = true;
    lastDebugLine_ = now;
    std::fprintf(stderr,
                 "VekAnalytics engine: a batch file could not be written (%s: error %d, %s); %llu failures, "
                 "%llu events waiting\n",
                 outcome.step, outcome.error, ReasonOf(outcome.error).c_str(),
                 static_cast<unsigned long long>(failures_), static_cast<unsigned long long>(outbox_.events()));
}

std::filesystem::path Writer::SnapshotFolder(bool mayWait, bool& known) {
    std::unique_lock<std::mutex> lock(settingsMutex_, std::defer_lock);
    known = false;
    if (mayWait) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return std::filesystem::path();
    }
    known = !savePath_.empty();
    return known ? NativeFolder(savePath_) : std::filesystem::path();
}

Writer::Outcome Writer::WriteBatch(const Batch& batch, const BatchCounts& counts, const std::string& batchId,
                                   bool mayWait) {
    AppInfoStrings appInfo;
    std::wstring prefix;
    std::wstring savePath;
    {
        std::unique_lock<std::mutex> lock(settingsMutex_, std::defer_lock);
        if (mayWait) {
            lock.lock();
        } else if (!lock.try_lock()) {
            return Outcome{kNoSavePath, "settings"};
        }
        appInfo = appInfo_;
        prefix = SafeFileNamePrefix(prefix_);
        savePath = savePath_;
    }
    if (savePath.empty()) {
        return Outcome{kNoSavePath, "save path"};
    }
    std::string content;
    try {
        CheckAllocation();
        content = BuildBatch(appInfo, batchId, counts, batch);
    } catch (const std::bad_alloc&) {
        return Outcome{kNoMemory, "build"};
    }
    FileSystem& fileSystem = ActiveFileSystem();
    const std::filesystem::path folder = NativeFolder(savePath);
    const std::int64_t nameTime = nameTimes_.Next(ActiveClock().UtcMilliseconds());
    const std::uint64_t processId = CurrentProcessId();
    const std::wstring first = BatchFileName(prefix, nameTime, processId, ++sequence_);
    const NameAttempt nameFor = [&](int attempt, std::wstring& name) {
        name = attempt == 0 ? first : BatchFileName(prefix, nameTime, processId, ++sequence_);
        return true;
    };
    const std::wstring temporaryName = first + L"." + vekshared::WidenBytes(batchId) + L".tmp";
    BatchFileResult written =
        WriteBatchFile(fileSystem, folder, temporaryName, content, settings_.syncEachFile, nameFor);
    // The folder vanished during the write: made again at once, and the batch written anew.
    if (written.error != 0 && IsMissing(written.error)) {
        written = WriteBatchFile(fileSystem, folder, temporaryName, content, settings_.syncEachFile, nameFor);
    }
    if (written.error != 0) {
        return Outcome{written.error, written.step};
    }
    quota_.Added(NativeName(written.name), content.size());
    // The count files are changed under the writer's lock, which the exit paths take.
    struct Carrier final : RemovalCarrier {
        Carrier(Writer& owner, FileSystem& files) : writer(owner), fileSystem(files) {}
        bool Carry(const std::filesystem::path& folder, const BatchCounts& counts, const std::string& batchId,
                   const std::vector<std::filesystem::path>& earlierClaims) override {
            std::lock_guard<std::mutex> lock(writer.mutex_);
            return writer.countFiles_.Carry(fileSystem, folder, counts, batchId, earlierClaims);
        }
        void Uncarry(const std::string& batchId) override {
            std::lock_guard<std::mutex> lock(writer.mutex_);
            writer.countFiles_.Uncarry(fileSystem, batchId);
        }
        Writer& writer;
        FileSystem& fileSystem;
    };
    Carrier carrier(*this, fileSystem);
    quota_.Enforce(fileSystem, settings_.quotaBytes, carrier);
    return Outcome{};
}

// The write's batch may yet be in place (renamed now, or finished by the next start from a
// complete temporary) or never be. What its header reports, and its events, go into a count file
// claimed for it, which counts only while no batch of its id is there, and its claims keep its
// name: counted once either way.
void Writer::LeaveInFlight() {
    if (inFlightId_.empty() || inFlightId_ == leftInFlight_) {
        return;
    }
    leftInFlight_ = inFlightId_;
    FileSystem& fileSystem = ActiveFileSystem();
    bool known = false;
    const std::filesystem::path folder = SnapshotFolder(false, known);
    const BatchCounts counts{inFlightOwn_.dropped + inFlightEvents_, inFlightOwn_.removed};
    if (known && countFiles_.Carry(fileSystem, folder, counts, inFlightId_, {})) {
        pending_.dropped -= inFlightOwn_.dropped;
        pending_.removed -= inFlightOwn_.removed;
    }
    // Its claims, and the count file claimed for it, are reported by no later batch.
    countFiles_.KeepFor(inFlightId_);
}

void Writer::KeepCountOfUnwritten() {
    FileSystem& fileSystem = ActiveFileSystem();
    // A batch still being written is not counted: its file may yet be finished, now or by the
    // next start.
    const BatchCounts counts{pending_.dropped + outbox_.events(), pending_.removed};
    bool known = false;
    const std::filesystem::path folder = SnapshotFolder(false, known);
    if (known) {
        countFiles_.KeepOwn(fileSystem, folder, counts);
    }
    // The claims were not reported: the next start claims them again.
    countFiles_.Leave(fileSystem);
}

void Writer::SaveAtExit() {
    // A child forked from this process has no writer and must not count its parent's events.
    if (startedIn_.load() == 0 || ForeignProcess()) {
        return;
    }
    // The descriptors kept for this moment: a process out of them still saves, or counts.
    ReleaseExitDescriptors();
    const auto deadline = std::chrono::steady_clock::now() + kExitBound;
    std::unique_lock<std::mutex> data(dataMutex_, std::defer_lock);
    while (!data.try_lock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (data.owns_lock()) {
        HandOverLocked();
        data.unlock();
    }
    if (running_ && !stopping_) {
        const FlushRequest request = flushes_.Request(lastTicket_);
        wake_.notify_all();
        answered_.wait_until(lock, deadline, [&] { return flushes_.Answered(request) || !running_; });
        stopping_ = true;
        wake_.notify_all();
        answered_.wait_until(lock, deadline, [&] { return !running_; });
    } else if (threadless_) {
        SaveHere(lock);
    }
    // A writer that stopped in time is joined before the count is written: the end of its
    // thread and the count file then never need the kept descriptors at the same time. One
    // still in a write is left to the process's end.
    if (!running_ && thread_.joinable()) {
        JoinThread(lock);
    }
    if (running_) {
        LeaveInFlight();
    }
    KeepCountOfUnwritten();
    if (thread_.joinable()) {
        thread_.detach();
    }
}

void Writer::SaveWithoutThreads() {
    std::unique_lock<std::mutex> data(dataMutex_, std::try_to_lock);
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || savingHere_) {
        return;
    }
    if (data.owns_lock()) {
        HandOverLocked();
    }
    // A batch the killed writer was in is left alone, to its temporary (the next start finishes
    // it) and to its memory, which may be under a lock the killed thread held.
    LeaveInFlight();
    Batch batch;
    try {
        while (!outbox_.empty() && WriteNext(lock, ActiveClock().Now(), false, batch)) {
        }
    } catch (const std::exception&) {
        AfterException(lock, batch);
    }
    KeepCountOfUnwritten();
}

} // namespace analytics_engine
