/*
 * Holds events in one node under a mutex and discards them on Flush, without writing them
 * anywhere. The container hands out its single implementation object only between Initialize and
 * UnInitialize. That object outlives a stop, so its common tags are still there after a restart.
 */
#include "Analytics/Analytics.h"

// Interim engine: keeps events in memory only. The batch writer replaces this.

struct AnalyticsImpl::State {
    // Guards userData; dataMutex points here, so whoever locks that keeps Flush out.
    std::mutex data;
    AnalyticsNode userData;
    std::mutex settings;
    std::map<std::string, std::string> commonTags;
};

struct AnalyticsContainer::State {
    std::mutex lifecycle;
    AnalyticsImpl* impl = nullptr;
    bool active = false;
};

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
void AnalyticsImpl::SetAppInfo(const std::string&, const std::string&, const std::string&) {}
void AnalyticsImpl::SetAnalyticsSavePath(const std::wstring&) {}
void AnalyticsImpl::SetFileNamePrefix(const std::wstring&) {}
// The caller must hold data, as Flush does: std::mutex is not recursive, so it cannot be locked
// again here.
void AnalyticsImpl::SendDataInternal() { state_->userData.clear(); }
void AnalyticsImpl::Flush() {
    std::lock_guard<std::mutex> lock(state_->data);
    SendDataInternal();
}

AnalyticsContainer::AnalyticsContainer() : state_(new State()) {}
AnalyticsContainer::~AnalyticsContainer() { delete state_; }
AnalyticsContainer* AnalyticsContainer::GetInstance() {
    static AnalyticsContainer* instance = new AnalyticsContainer();
    return instance;
}
void AnalyticsContainer::Initialize() {
    std::lock_guard<std::mutex> lock(state_->lifecycle);
    if (state_->impl == nullptr) {
        state_->impl = new AnalyticsImpl();
    }
    state_->active = true;
}
void AnalyticsContainer::UnInitialize() {
    // Runs before the lock and while still active: Flush goes through GetImpl, which takes
    // lifecycle itself and returns null once inactive.
    Flush();
    std::lock_guard<std::mutex> lock(state_->lifecycle);
    state_->active = false;
}
void AnalyticsContainer::Flush() {
    if (AnalyticsImpl* impl = GetImpl()) {
        impl->Flush();
    }
}
AnalyticsImpl* AnalyticsContainer::GetImpl() {
    std::lock_guard<std::mutex> lock(state_->lifecycle);
    // A pointer fetched earlier stays valid after UnInitialize, which clears active but keeps
    // impl.
    return state_->active ? state_->impl : nullptr;
}
