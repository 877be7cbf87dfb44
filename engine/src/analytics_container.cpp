#include "Analytics/Analytics.h"

#include "engine_state.h"

#include <atomic>

// The container and its implementation object are created once and never destroyed: an event
// thread may still hold the implementation after UnInitialize, and nothing here may depend on
// the order of static destruction when the library is unloaded.
struct AnalyticsContainer::State {
    std::mutex lifecycle; // serialises Initialize and UnInitialize
    // Guarded by lifecycle: kept across UnInitialize for the next start.
    AnalyticsImpl* impl = nullptr;
    // impl while the engine is started, else null: what GetImpl returns, in one load.
    std::atomic<AnalyticsImpl*> started{nullptr};
};

AnalyticsContainer::AnalyticsContainer() : state_(new State()) {}
AnalyticsContainer::~AnalyticsContainer() { delete state_; }

AnalyticsContainer* AnalyticsContainer::GetInstance() {
    static AnalyticsContainer* const instance = new AnalyticsContainer();
    return instance;
}

void AnalyticsContainer::Initialize() {
    std::lock_guard<std::mutex> lock(state_->lifecycle);
    if (state_->impl == nullptr) {
        state_->impl = new AnalyticsImpl();
    }
    // The writer starts here, never while the library is being loaded.
    analytics_engine::WriterOf(*state_->impl).Start();
    state_->started.store(state_->impl, std::memory_order_release);
}

void AnalyticsContainer::UnInitialize() {
    std::lock_guard<std::mutex> lock(state_->lifecycle);
    // Stopped first, so that only events already on their way join the final batch; any that
    // arrive after it stay held for the next start.
    state_->started.store(nullptr, std::memory_order_release);
    if (AnalyticsImpl* impl = state_->impl) {
        impl->Flush();
        analytics_engine::WriterOf(*impl).Stop();
    }
}

void AnalyticsContainer::Flush() {
    if (AnalyticsImpl* impl = GetImpl()) {
        impl->Flush();
    }
}

AnalyticsImpl* AnalyticsContainer::GetImpl() { return state_->started.load(std::memory_order_acquire); }
