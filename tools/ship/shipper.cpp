#include "shipper.h"

#include "ack_window.h"
#include "durable_file.h"
#include "folder_reader.h"
#include "nats_link.h"
#include "ship_state.h"
#include "stream_scan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vekship {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kProgressEveryMs = 5000;
constexpr std::int64_t kSaveEveryMs = 200;
// Shipped files go about this long after their last line is acknowledged: soon enough that the
// files the reader holds locked (which the engine's quota cannot remove) stay few, seldom
// enough that the save before each removal does not stall the sending for every file.
constexpr std::int64_t kRemoveEveryMs = 50;
constexpr std::int64_t kLongestBackoffMs = 5000;

// Holds an exclusive lock on the state folder for the life of the process.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder)
        : fd_(::open((folder / "ship.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

private:
    int fd_;
};

class Shipper {
public:
    Shipper(const Config& config, bool once, const std::atomic<bool>& stop)
        : config_(config), once_(once), stop_(stop), reader_(config.folder, config.machine, config.deleteShipped) {}

    int Run();

private:
    static void OnAnswer(jsCtx*, natsMsg* message, jsPubAck* ack, jsPubAckErr* error, void* closure);

    void Send(std::uint64_t token, const Slot& slot);
    // What a turn of reading did: nothing, for want of room in the window; nothing, for want of
    // new lines in the folder; sent lines.
    enum class Read { NoRoom, NothingNew, Sent };
    Read ReadAndSend();
    void Settle();
    void ResendFailed();
    void RemoveShipped(bool now);
    std::string Save(bool now, std::int64_t sendingAtMs = 0);
    void Progress(bool force);
    std::size_t Room() const;
    bool Refillable() const;

    const Config& config_;
    const bool once_;
    const std::atomic<bool>& stop_;
    std::unique_ptr<NatsLink> link_;
    FolderReader reader_;
    ShipState state_;
    // The time from which the stream was searched, while lines it holds are still to come.
    std::int64_t scanFloorMs_ = 0;
    StoredLines stored_;

    std::mutex mutex_;
    std::condition_variable answered_;
    AckWindow window_;
    std::unordered_map<natsMsg*, std::uint64_t> tokens_;
    std::string lastError_;

    std::string lastProblem_; // said once, until it changes
    // What ends the run with status 1: a state that cannot be saved, a line no server takes.
    std::string fatal_;
    bool dirty_ = false;
    std::int64_t lastSaveMs_ = 0;
    // When shipped files wait for their removal: the time it is due, else 0.
    std::int64_t removalDueMs_ = 0;
    std::int64_t lastProgressMs_ = 0;
    std::uint64_t shipped_ = 0;
    std::uint64_t shippedSaid_ = 0;
    int failedRounds_ = 0;
    Clock::time_point resendAt_ = Clock::now();
};

void Shipper::OnAnswer(jsCtx*, natsMsg* message, jsPubAck* ack, jsPubAckErr* error, void* closure) {
    auto* shipper = static_cast<Shipper*>(closure);
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(shipper->mutex_);
        const auto found = shipper->tokens_.find(message);
        if (found != shipper->tokens_.end()) {
            if (ack != nullptr) {
                shipper->window_.Acknowledge(found->second);
            } else {
                shipper->window_.Fail(found->second);
                if (error != nullptr) {
                    shipper->lastError_ = error->ErrText != nullptr ? error->ErrText : natsStatus_GetText(error->Err);
                }
            }
            shipper->tokens_.erase(found);
        }
        wake = shipper->Refillable() || shipper->window_.Unanswered() == 0;
    }
    if (wake) {
        shipper->answered_.notify_all();
    }
    natsMsg_Destroy(message);
}

std::size_t Shipper::Room() const {
    const auto window = static_cast<std::size_t>(config_.publishWindow);
    // Failed lines count as in flight until sent again; acknowledged lines behind an
    // unanswered one wait in the window too, and are bounded as well.
    const std::size_t unanswered = window_.Unanswered() + window_.Failed();
    const std::size_t size = window_.Size();
    if (unanswered >= window || size >= window * 16) {
        return 0;
    }
    return std::min(window - unanswered, window * 16 - size);
}

// Whether the window has room worth a read of the folder, or nothing in flight: reading for
// every single answer would cost more than the sending. Lines to send again wait for their
// backoff, not for this.
bool Shipper::Refillable() const {
    return Room() >= std::max<std::size_t>(1, static_cast<std::size_t>(config_.publishWindow) / 8) ||
           (window_.Unanswered() == 0 && window_.Failed() == 0);
}

void Shipper::Send(std::uint64_t token, const Slot& slot) {
    natsMsg* message = nullptr;
    natsStatus s = natsMsg_Create(&message, config_.subject.c_str(), nullptr, slot.payload.data(),
                                  static_cast<int>(slot.payload.size()));
    const std::string line = std::to_string(slot.line);
    if (s == NATS_OK) s = natsMsgHeader_Set(message, "Nats-Msg-Id", slot.messageId.c_str());
    if (s == NATS_OK) s = natsMsgHeader_Set(message, kFileHeader, slot.file.c_str());
    if (s == NATS_OK) s = natsMsgHeader_Set(message, kLineHeader, line.c_str());
    if (s == NATS_OK) {
        const std::lock_guard<std::mutex> lock(mutex_);
        tokens_[message] = token;
    }
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = config_.ackWaitMs;
    natsMsg* sent = message;
    if (s == NATS_OK) {
        s = js_PublishMsgAsync(link_->JetStream(), &sent, &options);
    }
    if (s != NATS_OK) {
        const std::lock_guard<std::mutex> lock(mutex_);
        tokens_.erase(message);
        window_.Fail(token);
        lastError_ = natsStatus_GetText(s);
        if (s == NATS_MAX_PAYLOAD && fatal_.empty()) {
            // Sending it again cannot help: the run ends with the position before this line.
            fatal_ = "line " + std::to_string(slot.line) + " of " + slot.file + " (" +
                     std::to_string(slot.payload.size()) + " bytes) is larger than the servers take";
        }
        if (sent != nullptr) {
            natsMsg_Destroy(sent);
        }
    }
}

Shipper::Read Shipper::ReadAndSend() {
    std::size_t room;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        room = Refillable() ? Room() : 0;
    }
    if (room == 0) {
        return Read::NoRoom;
    }
    std::string problem;
    std::vector<Slot> lines = reader_.ReadNew(room, problem);
    if (!problem.empty() && problem != lastProblem_) {
        std::cerr << "vekanalytics-ship: " << problem << '\n';
    }
    lastProblem_ = problem;
    if (lines.empty()) {
        return Read::NothingNew;
    }
    const std::int64_t now = NowMs();
    if (state_.publishedSinceMs == 0) {
        // On disk before the first line goes: from here on a restart searches the stream.
        // Lines read and not sent are read again only by the next run: this one ends.
        const std::string failed = Save(true, now);
        if (!failed.empty()) {
            fatal_ = failed;
            return Read::NothingNew;
        }
    }
    for (Slot& slot : lines) {
        slot.firstSentMs = now;
        const bool held = stored_.Take(slot.file, slot.line);
        std::uint64_t token;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            token = window_.Add(slot, held);
        }
        if (!held) {
            Send(token, slot);
        }
    }
    return Read::Sent;
}

void Shipper::Settle() {
    std::vector<Slot> done;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done = window_.TakeAcknowledged();
    }
    for (const Slot& slot : done) {
        state_.files[slot.file] = FilePosition{slot.line, slot.endByte};
    }
    if (!done.empty()) {
        shipped_ += done.size();
        dirty_ = true;
        failedRounds_ = 0;
    }
}

void Shipper::ResendFailed() {
    std::vector<std::pair<std::uint64_t, Slot>> again;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!window_.HasFailed() || Clock::now() < resendAt_) {
            return;
        }
        for (const std::uint64_t token : window_.TakeFailed()) {
            again.emplace_back(token, *window_.Find(token));
        }
        std::cerr << "vekanalytics-ship: " << again.size() << " line(s) not acknowledged (" << lastError_
                  << "); sending them again\n";
    }
    failedRounds_ = std::min(failedRounds_ + 1, 16);
    const std::int64_t backoff = std::min<std::int64_t>(kLongestBackoffMs, 100LL << std::min(failedRounds_, 6));
    resendAt_ = Clock::now() + std::chrono::milliseconds(backoff);
    for (const auto& [token, slot] : again) {
        Send(token, slot);
    }
}

void Shipper::RemoveShipped(bool now) {
    if (!reader_.Listed()) {
        return;
    }
    std::set<std::string> listed;
    for (const FileProgress& file : reader_.Files()) {
        listed.insert(file.name);
    }
    for (auto entry = state_.files.begin(); entry != state_.files.end();) {
        if (listed.count(entry->first) == 0) {
            entry = state_.files.erase(entry);
            dirty_ = true;
        } else {
            ++entry;
        }
    }
    stored_.KeepOnly(listed);
    if (!config_.deleteShipped) {
        return;
    }
    std::vector<FileProgress> shipped;
    for (const FileProgress& file : reader_.Files()) {
        const auto position = state_.files.find(file.name);
        if (file.allRead && position != state_.files.end() && position->second.lines == file.lines) {
            shipped.push_back(file);
        }
    }
    removalDueMs_ = 0;
    if (!shipped.empty() && !now && NowMs() - lastSaveMs_ < kRemoveEveryMs) {
        removalDueMs_ = lastSaveMs_ + kRemoveEveryMs;
        return;
    }
    // One save for the whole round (none when the state on disk is current): the positions of
    // every file about to go are on disk before the first one goes, so that a restart never
    // ships one again.
    if (shipped.empty() || (dirty_ && !Save(true).empty())) {
        return;
    }
    for (const FileProgress& file : shipped) {
        std::error_code error;
        fs::remove(file.path, error);
        if (error) {
            std::cerr << "vekanalytics-ship: cannot remove the shipped file " << file.path.string() << ": "
                      << error.message() << '\n';
            continue;
        }
        reader_.Forget(file.name);
        state_.files.erase(file.name);
        dirty_ = true;
    }
}

std::string Shipper::Save(bool now, std::int64_t sendingAtMs) {
    const std::int64_t time = NowMs();
    if (!now && (!dirty_ || time - lastSaveMs_ < kSaveEveryMs)) {
        return std::string();
    }
    // The earliest first sending of any line beyond the positions.
    std::optional<std::int64_t> since;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        since = window_.OldestSentMs();
    }
    const auto lower = [&since](std::int64_t candidate) { since = since ? std::min(*since, candidate) : candidate; };
    if (!stored_.Empty()) {
        lower(scanFloorMs_);
    }
    if (sendingAtMs != 0) {
        lower(sendingAtMs);
    }
    ShipState saved = state_;
    saved.publishedSinceMs = since.value_or(0);
    const std::string failed = SaveState(config_.stateFolder, saved);
    if (failed.empty()) {
        state_.publishedSinceMs = saved.publishedSinceMs;
        dirty_ = false;
        lastSaveMs_ = time;
    }
    return failed;
}

void Shipper::Progress(bool force) {
    const std::int64_t now = NowMs();
    if (!force && now - lastProgressMs_ < kProgressEveryMs) {
        return;
    }
    lastProgressMs_ = now;
    std::size_t left = 0;
    auto oldest = fs::file_time_type::max();
    for (const FileProgress& file : reader_.Files()) {
        const auto position = state_.files.find(file.name);
        if (file.allRead && position != state_.files.end() && position->second.lines == file.lines) {
            continue;
        }
        ++left;
        oldest = std::min(oldest, file.modified);
    }
    std::int64_t lag = 0;
    if (left > 0) {
        lag = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - oldest).count());
    }
    // A shipper that has caught up and sends nothing says nothing.
    if (!force && left == 0 && shipped_ == shippedSaid_) {
        return;
    }
    shippedSaid_ = shipped_;
    std::cerr << "shipped " << shipped_ << " lines, " << left << " files left, lag " << lag << " s\n";
}

int Shipper::Run() {
    const std::string created = CreateFolder(config_.stateFolder);
    if (!created.empty()) {
        std::cerr << "vekanalytics-ship: " << created << '\n';
        return kExitConfiguration;
    }
    const FolderLock lock(config_.stateFolder);
    if (!lock.Held()) {
        std::cerr << "vekanalytics-ship: another shipper uses the state folder " << config_.stateFolder.string()
                  << '\n';
        return kExitConfiguration;
    }
    StateResult loaded = LoadState(config_.stateFolder);
    if (!loaded.state) {
        std::cerr << "vekanalytics-ship: " << loaded.error << '\n';
        return kExitConfiguration;
    }
    state_ = std::move(*loaded.state);
    std::error_code error;
    if (once_ && !fs::is_directory(config_.folder, error)) {
        std::cerr << "vekanalytics-ship: the save folder " << config_.folder.string() << " is not there\n";
        return kExitConfiguration;
    }
    Failure failure;
    link_ = NatsLink::Connect(config_, NatsLink::AckHandler{OnAnswer, this}, failure);
    if (!link_) {
        std::cerr << "vekanalytics-ship: " << failure.message << '\n';
        return failure.status;
    }
    ScanResult scan = FindStoredLines(*link_, config_, state_, loaded.found);
    if (scan.failure) {
        std::cerr << "vekanalytics-ship: " << scan.failure->message << '\n';
        return scan.failure->status;
    }
    stored_ = std::move(scan.stored);
    scanFloorMs_ = scan.fromMs;
    for (const auto& [name, position] : state_.files) {
        reader_.ResumeAt(name, position);
    }

    int status = kExitGood;
    while (!stop_) {
        const std::string refusal = link_->Refusal();
        if (!refusal.empty()) {
            std::cerr << "vekanalytics-ship: the server refused publishing to " << config_.subject << ": " << refusal
                      << "\n";
            status = kExitConfiguration;
            break;
        }
        Settle();
        ResendFailed();
        const Read read = ReadAndSend();
        Settle();
        RemoveShipped(false);
        const std::string failed = fatal_.empty() ? Save(false) : fatal_;
        if (!failed.empty()) {
            std::cerr << "vekanalytics-ship: " << failed << '\n';
            status = kExitFailure;
            break;
        }
        Progress(false);
        std::unique_lock<std::mutex> wait(mutex_);
        if (window_.Size() == 0 && read != Read::Sent) {
            if (once_) {
                break;
            }
            std::int64_t waitMs = config_.pollMs;
            if (removalDueMs_ != 0) {
                waitMs = std::clamp<std::int64_t>(removalDueMs_ - NowMs(), 1, waitMs);
            }
            answered_.wait_for(wait, std::chrono::milliseconds(waitMs));
        } else if (read == Read::NothingNew) {
            // The folder is looked at again after a while, or once everything sent is answered.
            answered_.wait_for(wait, std::chrono::milliseconds(50),
                               [this] { return window_.Unanswered() == 0 && window_.Failed() == 0; });
        } else if (!Refillable()) {
            answered_.wait_for(wait, std::chrono::milliseconds(50), [this] { return Refillable(); });
        }
    }
    // What is answered within the acknowledgement wait still counts.
    {
        std::unique_lock<std::mutex> wait(mutex_);
        answered_.wait_for(wait, std::chrono::milliseconds(config_.ackWaitMs),
                           [this] { return window_.Unanswered() == 0; });
    }
    Settle();
    RemoveShipped(true);
    const std::string failed = Save(true);
    if (!failed.empty()) {
        std::cerr << "vekanalytics-ship: " << failed << '\n';
        status = kExitFailure;
    }
    if (once_ || shipped_ > 0) {
        Progress(true);
    }
    // The library's threads may still answer: nothing may reach this object after it is gone.
    link_.reset();
    return status;
}

} // namespace

int RunShipper(const Config& config, bool once, const std::atomic<bool>& stop) {
    Shipper shipper(config, once, stop);
    return shipper.Run();
}

} // namespace vekship
