#include "Analytics/Analytics.h"

#include "common_tags.h"
#include "engine_state.h"
#include "node_memory.h"

#include <map>

struct AnalyticsImpl::State {
    // The lock shares no cache line with anything else: threads that wait for it take its line
    // away from the holder, who must not lose the user-data node (or anything it uses) with it.
    char beforeData[analytics_engine::kCacheLineBytes];
    std::mutex data;
    char afterData[analytics_engine::kCacheLineBytes];
    // Guarded by data.
    AnalyticsNode userData;
    analytics_engine::Writer writer{data, userData};

    analytics_engine::CommonTags commonTags;
};

namespace analytics_engine {

namespace {

// The interface gives the container no way to an implementation object's state: each object
// is entered here while it lives. Never destroyed, like the container.
std::mutex& RegistryMutex() {
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}

std::map<const AnalyticsImpl*, AnalyticsImpl::State*>& Registry() {
    static auto* const registry = new std::map<const AnalyticsImpl*, AnalyticsImpl::State*>();
    return *registry;
}

} // namespace

Writer& WriterOf(AnalyticsImpl& impl) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return Registry().at(&impl)->writer;
}

} // namespace analytics_engine

AnalyticsImpl::AnalyticsImpl() : dataMutex(nullptr), state_(new State()) {
    dataMutex = &state_->data;
    std::lock_guard<std::mutex> lock(analytics_engine::RegistryMutex());
    analytics_engine::Registry()[this] = state_;
}

AnalyticsImpl::~AnalyticsImpl() {
    {
        std::lock_guard<std::mutex> lock(analytics_engine::RegistryMutex());
        analytics_engine::Registry().erase(this);
    }
    state_->writer.Stop();
    delete state_;
}

AnalyticsNode* AnalyticsImpl::GetUserDataNode() {
    // Called under dataMutex before every event is appended: the writer learns when events come
    // to be held, and takes them itself; only held events past their byte share that a busy
    // writer has not come for are handed over here, to keep the byte cap.
    state_->writer.NoteHeld();
    return &state_->userData;
}

const std::map<std::string, std::string> AnalyticsImpl::GetCommonTags() { return state_->commonTags.Copy(); }

void AnalyticsImpl::SetCommonTags(const std::map<std::string, std::string>& tags) { state_->commonTags.Set(tags); }

void AnalyticsImpl::SetAppInfo(const std::string& info1, const std::string& info2, const std::string& info3) {
    state_->writer.SetAppInfo({info1, info2, info3});
}

void AnalyticsImpl::SetAnalyticsSavePath(const std::wstring& path) { state_->writer.SetSavePath(path); }

void AnalyticsImpl::SetFileNamePrefix(const std::wstring& prefix) { state_->writer.SetPrefix(prefix); }

void AnalyticsImpl::SendDataInternal() { state_->writer.HandOver(); }

void AnalyticsImpl::Flush() { state_->writer.Flush(); }
