#include "Analytics/Analytics.h"

#include "batch_writer.h"
#include "file_system.h"

#include <algorithm>
#include <chrono>

namespace {

// The most events held while batches cannot be written; beyond it the oldest are discarded.
constexpr unsigned int kMaxHeldEvents = 10000;
// While writes keep failing, a send tries again at most this often (a flush always tries).
constexpr std::chrono::milliseconds kRetryInterval{1000};

std::int64_t UtcMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct AnalyticsImpl::State {
    std::mutex data;
    // Guarded by data.
    AnalyticsNode userData;
    std::uint64_t dropped = 0;
    std::uint64_t sequence = 0;
    // File names never go back in time, so that they sort in the order written.
    std::int64_t lastFileTime = 0;
    bool failing = false;
    std::chrono::steady_clock::time_point lastFailure;

    std::mutex settings;
    // Guarded by settings.
    std::map<std::string, std::string> commonTags;
    analytics_engine::AppInfoStrings appInfo;
    std::wstring savePath;
    std::wstring prefix;

    // Both run with data held.
    void DiscardBeyondCap();
    void WriteHeld();
};

void AnalyticsImpl::State::DiscardBeyondCap() {
    const unsigned int held = userData.size();
    if (held > kMaxHeldEvents) {
        userData.removeFront(held - kMaxHeldEvents);
        dropped += held - kMaxHeldEvents;
    }
}

// Writes every held event as one batch and empties the node; on failure keeps them all.
void AnalyticsImpl::State::WriteHeld() {
    if (userData.empty()) {
        return;
    }
    analytics_engine::AppInfoStrings info;
    std::wstring folder;
    std::wstring safePrefix;
    {
        std::lock_guard<std::mutex> lock(settings);
        info = appInfo;
        folder = savePath;
        safePrefix = analytics_engine::SafeFileNamePrefix(prefix);
    }
    bool written = false;
    if (!folder.empty()) {
        lastFileTime = std::max(lastFileTime, UtcMilliseconds());
        const std::wstring name =
            analytics_engine::BatchFileName(safePrefix, lastFileTime, analytics_engine::CurrentProcessId(), ++sequence);
        written = analytics_engine::WriteFileAtomically(folder, name, analytics_engine::BuildBatch(info, dropped, userData));
    }
    failing = !written;
    if (written) {
        userData.clear();
        dropped = 0;
    } else {
        lastFailure = std::chrono::steady_clock::now();
    }
}

AnalyticsImpl::AnalyticsImpl() : dataMutex(nullptr), state_(new State()) { dataMutex = &state_->data; }
AnalyticsImpl::~AnalyticsImpl() { delete state_; }

AnalyticsNode* AnalyticsImpl::GetUserDataNode() { return &state_->userData; }

const std::map<std::string, std::string> AnalyticsImpl::GetCommonTags() {
    std::lock_guard<std::mutex> lock(state_->settings);
    return state_->commonTags;
}

void AnalyticsImpl::SetCommonTags(const std::map<std::string, std::string>& tags) {
    std::lock_guard<std::mutex> lock(state_->settings);
    state_->commonTags = tags;
}

void AnalyticsImpl::SetAppInfo(const std::string& info1, const std::string& info2, const std::string& info3) {
    std::lock_guard<std::mutex> lock(state_->settings);
    state_->appInfo = {info1, info2, info3};
}

void AnalyticsImpl::SetAnalyticsSavePath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(state_->settings);
    state_->savePath = path;
}

void AnalyticsImpl::SetFileNamePrefix(const std::wstring& prefix) {
    std::lock_guard<std::mutex> lock(state_->settings);
    state_->prefix = prefix;
}

void AnalyticsImpl::SendDataInternal() {
    state_->DiscardBeyondCap();
    // The library calls this after every event while 300 or more are held: while writes fail,
    // most of those calls only keep the node within the cap.
    if (state_->failing && std::chrono::steady_clock::now() - state_->lastFailure < kRetryInterval) {
        return;
    }
    state_->WriteHeld();
}

void AnalyticsImpl::Flush() {
    std::lock_guard<std::mutex> lock(state_->data);
    state_->DiscardBeyondCap();
    state_->WriteHeld();
}
