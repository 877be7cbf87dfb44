#include "writer.h"

#include "file_system.h"
#include "vekshared/widen_bytes.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

namespace analytics_engine {

namespace {

constexpr std::chrono::milliseconds kFirstRetry{1000};
constexpr std::chrono::milliseconds kLongestRetry{30000};
constexpr std::chrono::milliseconds kDebugLineInterval{1000};
// How long a normal process exit waits for the writer.
constexpr std::chrono::milliseconds kExitBound{2000};
// How many later sequence numbers a batch tries when its name is taken by another writer.
constexpr int kNameAttempts = 1000;
// Without failures, queued hand-overs are merged into files of at most this many events, so
// that the queue keeps room while one file is being written.
constexpr std::size_t kMergedEvents = kMaxUnwrittenEvents / 2;
// While hand-overs keep coming (one taken within the last spell), the writer looks at the queue
// every nap by itself, so that they need not wake it: a wake-up costs the client thread a system
// call under the data lock. The nap is at most an eighth of the poll interval, so that the loss
// bound keeps its room for writing.
constexpr std::chrono::milliseconds kBusySpell{1000};
constexpr std::chrono::milliseconds kNap{10};
// A queue this full wakes a napping writer all the same: it keeps room below the caps.
constexpr std::size_t kWakingEvents = kMaxUnwrittenEvents / 10;
constexpr int kNoSavePath = -1;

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
        retryAt_ = ActiveClock().Now();
        backoff_ = std::chrono::milliseconds(0);
    }
    wake_.notify_one();
}

void Writer::HandOverLocked() {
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
    handedSinceSight_ = true;
}

void Writer::KeepHeldWithinBytes() {
    if (held_.byteSize() > heldBytesLimit_.load(std::memory_order_relaxed)) {
        HandOver();
    }
}

void Writer::HandOver() {
    if (held_.empty()) {
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        HandOverLocked();
        const bool filling =
            outbox_.events() >= kWakingEvents || outbox_.bytes() >= QueuedBytesLimit() / 10;
        wake = waiting_ && (wakeOnHandOver_ || (filling && !failing_));
    }
    if (wake) {
        wake_.notify_one();
    }
}

void Writer::Flush() {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    {
        std::lock_guard<std::mutex> data(dataMutex_);
        lock.lock();
        // The writer is woken below, once the data lock is free: a wake-up is a system call.
        HandOverLocked();
    }
    if (!running_ || stopping_) {
        return;
    }
    const std::uint64_t target = lastTicket_;
    // With hand-overs due, answered as soon as they are written, even while later ones are not;
    // with none, once the writer has looked (it may be preparing the folder).
    const bool due = writtenThrough_ < target;
    const std::uint64_t request = ++flushRequested_;
    flushTarget_ = target;
    wake_.notify_one();
    answered_.wait(lock, [&] {
        return flushAnswered_ >= request || (due && writtenThrough_ >= target) || !running_;
    });
}

void Writer::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) {
            return;
        }
        settings_ = ReadEngineSettings();
        pending_.settings = &settings_;
        heldBytesLimit_.store(settings_.maxHeldBytes / 4, std::memory_order_relaxed);
        running_ = true;
        stopping_ = false;
        folderChanged_ = true;
        sawHeld_ = false;
        nextPoll_ = ActiveClock().Now();
        // What it counted is still held here and is written by this run.
        if (ownCountKept_) {
            ReleaseCountFile(ActiveFileSystem(), ownCount_);
            ownCountKept_ = false;
        }
    }
    // Read by this thread alone until the writer starts.
    std::fputs(settings_.notices.c_str(), stderr);
    startedIn_.store(CurrentProcessId());
    thread_ = new std::thread([this] { Run(); });
    KeepAtProcessExit(*this);
}

void Writer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ || thread_ == nullptr) {
            return;
        }
        stopping_ = true;
    }
    wake_.notify_all();
    thread_->join();
    delete thread_;
    thread_ = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    KeepCountOfUnwritten();
}

void Writer::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const TimePoint now = ActiveClock().Now();
        if (folderChanged_) {
            PrepareFolder(lock);
            continue;
        }
        const bool flushWaiting = flushRequested_ > flushAnswered_;
        if (flushWaiting && (outbox_.empty() || outbox_.frontTicket() > flushTarget_)) {
            flushAnswered_ = flushRequested_;
            answered_.notify_all();
            continue;
        }
        if (!outbox_.empty() && (flushWaiting || !failing_ || now >= retryAt_)) {
            WriteNext(lock, now);
            continue;
        }
        if (now >= nextPoll_) {
            PollHeld(lock, now);
            continue;
        }
        Wait(lock, now, nextPoll_);
    }
    running_ = false;
    answered_.notify_all();
}

void Writer::Wait(std::unique_lock<std::mutex>& lock, TimePoint now, TimePoint deadline) {
    bool wakeOnHandOver = true;
    if (failing_ && !outbox_.empty()) {
        // What is handed over waits for the retry with the rest.
        deadline = std::min(deadline, retryAt_);
        wakeOnHandOver = false;
    } else if (!failing_ && now - lastTaken_ < kBusySpell) {
        const TimePoint napEnd = now + std::min<std::chrono::milliseconds>(kNap, PollInterval() / 8);
        if (napEnd > now && napEnd < deadline) {
            deadline = napEnd;
            wakeOnHandOver = false;
        }
    }
    waiting_ = true;
    wakeOnHandOver_ = wakeOnHandOver;
    ActiveClock().WaitUntil(wake_, lock, deadline);
    waiting_ = false;
}

std::chrono::milliseconds Writer::PollInterval() const {
    return std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(settings_.maxDelay.count() * 2 / 5));
}

// Events are taken when the held node was not empty at two polls in a row with no hand-over
// between them: the oldest then waited between one and two intervals, at most 4/5 of the
// loss bound, leaving the rest for writing the file.
void Writer::PollHeld(std::unique_lock<std::mutex>& lock, TimePoint now) {
    const auto interval = PollInterval();
    lock.unlock();
    std::lock_guard<std::mutex> data(dataMutex_);
    lock.lock();
    const bool holding = !held_.empty();
    const bool due = holding && sawHeld_ && !handedSinceSight_;
    if (due) {
        HandOverLocked();
    }
    sawHeld_ = holding && !due;
    handedSinceSight_ = false;
    nextPoll_ = now + interval;
}

void Writer::PrepareFolder(std::unique_lock<std::mutex>& lock) {
    folderChanged_ = false;
    lock.unlock();
    bool known = false;
    const std::filesystem::path folder = SnapshotFolder(true, known);
    FileSystem& fileSystem = ActiveFileSystem();
    std::vector<FolderEntry> entries;
    std::vector<CountFile> claimed;
    if (known && fileSystem.List(folder, entries) == 0) {
        FinishLeftovers(fileSystem, folder, entries);
        claimed = ClaimCountFiles(fileSystem, folder, entries);
        quota_.SetFolder(folder);
    }
    lock.lock();
    for (CountFile& file : claimed) {
        pending_.dropped += file.counts.dropped;
        pending_.removed += file.counts.removed;
        claims_.push_back(file);
    }
}

void Writer::WriteNext(std::unique_lock<std::mutex>& lock, TimePoint now) {
    const bool flushWaiting = flushRequested_ > flushAnswered_;
    const std::uint64_t answering = flushRequested_;
    Batch& batch = writing_;
    outbox_.Take(recovering_ ? kRecoveryBatchEvents : kMergedEvents,
                 static_cast<std::size_t>(std::max<std::uint64_t>(settings_.maxHeldBytes / 4, 1)), batch);
    lastTaken_ = now;
    const BatchCounts counts = pending_;
    const std::size_t claimsReported = claims_.size();
    // As many spares as hand-overs came in during the last write, and one more.
    const std::size_t sparesWanted = std::min(kMostSpares, batch.parts.size() + 1);
    const std::size_t sparesToMake = sparesWanted > spares_.size() ? sparesWanted - spares_.size() : 0;
    lock.unlock();

    const Outcome outcome = WriteBatchFile(batch, counts, true);
    std::vector<CountFile> reported;
    std::vector<AnalyticsNode> made;
    if (outcome.error == 0) {
        made.resize(sparesToMake);
        for (AnalyticsNode& spare : made) {
            spare.reserve(SpareRoom(batch));
        }
        // The events' memory is freed here, off the lock.
        batch.clear();
    }
    lock.lock();
    // Only this thread adds spares: with those made, there are at most kMostSpares.
    for (AnalyticsNode& spare : made) {
        spares_.push_back(std::move(spare));
    }
    if (outcome.error == 0) {
        pending_.dropped = pending_.dropped - counts.dropped + outcome.passed.dropped;
        pending_.removed = pending_.removed - counts.removed + outcome.passed.removed;
        pending_.settings = nullptr;
        failing_ = false;
        backoff_ = std::chrono::milliseconds(0);
        recovering_ = recovering_ && !outbox_.empty();
        reported.assign(claims_.begin(), claims_.begin() + static_cast<std::ptrdiff_t>(claimsReported));
        claims_.erase(claims_.begin(), claims_.begin() + static_cast<std::ptrdiff_t>(claimsReported));
        if (!reported.empty()) {
            lock.unlock();
            for (const CountFile& file : reported) {
                ReleaseCountFile(ActiveFileSystem(), file);
            }
            lock.lock();
        }
        // The hand-overs before the oldest one queued are all written (or dropped) now, and the
        // count files they reported are gone.
        writtenThrough_ = std::max(writtenThrough_, outbox_.empty() ? lastTicket_ : outbox_.frontTicket() - 1);
        if (flushRequested_ > flushAnswered_) {
            answered_.notify_all();
        }
        return;
    }
    // Back in the queue, the batch's events are the oldest there: the first to go beyond the caps.
    outbox_.PutBack(std::move(batch));
    pending_.dropped += outbox_.Trim(kMaxUnwrittenEvents, QueuedBytesLimit());
    failing_ = true;
    recovering_ = true;
    ++failures_;
    lastError_ = outcome.error;
    lastStep_ = outcome.step;
    backoff_ = backoff_.count() == 0 ? kFirstRetry : std::min(backoff_ * 2, kLongestRetry);
    retryAt_ = ActiveClock().Now() + backoff_;
    if (settings_.debug && (!debugLineWritten_ || now - lastDebugLine_ >= kDebugLineInterval)) {
        debugLineWritten_ = true;
        lastDebugLine_ = now;
        const std::string reason = lastError_ == kNoSavePath ? std::string("no save path") : ErrorText(lastError_);
        const std::uint64_t failures = failures_;
        const std::size_t waiting = outbox_.events();
        const std::string step = lastStep_;
        const int code = lastError_;
        lock.unlock();
        std::fprintf(stderr,
                     "VekAnalytics engine: a batch file could not be written (%s: error %d, %s); %llu failures, "
                     "%llu events waiting\n",
                     step.c_str(), code, reason.c_str(), static_cast<unsigned long long>(failures),
                     static_cast<unsigned long long>(waiting));
        lock.lock();
    }
    if (flushWaiting) {
        flushAnswered_ = std::max(flushAnswered_, answering);
        answered_.notify_all();
    }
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

Writer::Outcome Writer::WriteBatchFile(const Batch& batch, const BatchCounts& counts, bool mayWait) {
    Outcome outcome = WriteOnce(batch, counts, mayWait);
    // The folder vanished during the write: made again at once, and the batch written anew.
    if (outcome.error != 0 && IsMissing(outcome.error)) {
        outcome = WriteOnce(batch, counts, mayWait);
    }
    return outcome;
}

Writer::Outcome Writer::WriteOnce(const Batch& batch, const BatchCounts& counts, bool mayWait) {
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
    FileSystem& fileSystem = ActiveFileSystem();
    const std::filesystem::path folder = NativeFolder(savePath);
    const std::string batchId = NewBatchId();
    const std::string content = BuildBatch(appInfo, batchId, counts, batch);
    lastFileTime_ = std::max(lastFileTime_, ActiveClock().UtcMilliseconds());
    const std::uint64_t processId = CurrentProcessId();
    std::wstring name = BatchFileName(prefix, lastFileTime_, processId, ++sequence_);
    const std::filesystem::path temporary = folder / NativeName(name + L"." + vekshared::WidenBytes(batchId) + L".tmp");

    FileHandle handle = 0;
    int error = fileSystem.CreateLocked(temporary, handle);
    if (IsMissing(error)) {
        // The folder vanished (or never was): made again, every level.
        error = fileSystem.CreateFolders(folder);
        if (error != 0) {
            return Outcome{error, "create folder"};
        }
        error = fileSystem.CreateLocked(temporary, handle);
    }
    if (error != 0) {
        return Outcome{error, "create"};
    }
    // Written, the data is in the system's cache: safe from a killed process. A power cut spares
    // only what reached the disk, which the writer waits for only when asked to.
    const bool sync = settings_.syncEachFile;
    Outcome outcome;
    if ((error = fileSystem.Write(handle, content.data(), content.size())) != 0) {
        outcome = Outcome{error, "write"};
    } else if (sync && (error = fileSystem.Sync(handle)) != 0) {
        outcome = Outcome{error, "sync"};
    } else {
        if (!sync) {
            fileSystem.StartWriteBack(handle);
        }
        // Renamed while still open and locked, so that no other process takes it for a leftover.
        for (int attempt = 0;; ++attempt) {
            error = fileSystem.Rename(temporary, folder / NativeName(name));
            if (error == 0 || !IsNameTaken(error) || attempt == kNameAttempts) {
                break;
            }
            name = BatchFileName(prefix, lastFileTime_, processId, ++sequence_);
        }
        if (error != 0) {
            outcome = Outcome{error, "rename"};
        }
    }
    fileSystem.Close(handle);
    if (outcome.error != 0) {
        fileSystem.Remove(temporary);
        return outcome;
    }
    if (sync) {
        fileSystem.SyncFolder(folder);
    }
    quota_.Added(NativeName(name), content.size());
    outcome.passed = quota_.Enforce(fileSystem, settings_.quotaBytes);
    return outcome;
}

void Writer::KeepCountOfUnwritten() {
    FileSystem& fileSystem = ActiveFileSystem();
    if (ownCountKept_) {
        ReleaseCountFile(fileSystem, ownCount_);
        ownCountKept_ = false;
    }
    // A batch still being written is not counted: its file may yet be finished, now or by the
    // next start.
    const BatchCounts counts{pending_.dropped + outbox_.events(), pending_.removed};
    if (counts.dropped == 0 && counts.removed == 0) {
        return;
    }
    bool known = false;
    const std::filesystem::path folder = SnapshotFolder(false, known);
    if (!known || !WriteCountFile(fileSystem, folder, counts, ownCount_)) {
        return;
    }
    ownCountKept_ = true;
    // Their counts travel in this process's file now.
    for (const CountFile& file : claims_) {
        ReleaseCountFile(fileSystem, file);
    }
    claims_.clear();
}

void Writer::SaveAtExit() {
    // A child forked from this process has no writer and must not count its parent's events.
    if (CurrentProcessId() != startedIn_.load()) {
        return;
    }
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
        const std::uint64_t request = ++flushRequested_;
        flushTarget_ = lastTicket_;
        wake_.notify_all();
        answered_.wait_until(lock, deadline, [&] { return flushAnswered_ >= request || !running_; });
        stopping_ = true;
        wake_.notify_all();
        answered_.wait_until(lock, deadline, [&] { return !running_; });
    }
    KeepCountOfUnwritten();
    // A writer that stopped in time is joined; one still in a write is left to the process's end.
    std::thread* finished = running_ ? nullptr : thread_;
    if (finished != nullptr) {
        thread_ = nullptr;
        lock.unlock();
        finished->join();
        delete finished;
    }
}

void Writer::SaveWithoutThreads() {
    std::unique_lock<std::mutex> data(dataMutex_, std::try_to_lock);
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    if (data.owns_lock()) {
        HandOverLocked();
    }
    if (!outbox_.empty()) {
        Batch batch = outbox_.TakeAll();
        const BatchCounts counts = pending_;
        const Outcome outcome = WriteBatchFile(batch, counts, false);
        if (outcome.error == 0) {
            pending_.dropped = pending_.dropped - counts.dropped + outcome.passed.dropped;
            pending_.removed = pending_.removed - counts.removed + outcome.passed.removed;
            pending_.settings = nullptr;
            for (const CountFile& file : claims_) {
                ReleaseCountFile(ActiveFileSystem(), file);
            }
            claims_.clear();
        } else {
            outbox_.PutBack(std::move(batch));
        }
    }
    KeepCountOfUnwritten();
}

} // namespace analytics_engine
