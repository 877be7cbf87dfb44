#include "core/event.h"
#include "core/lock_spinning_first.h"

#include "VekAnalytics/VekAnalytics.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace VekAnalytics {
namespace detail {

std::atomic<bool> g_analyticsEnabled{false};

std::int64_t CurrentTimestamp() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return MillisecondsFromTicks(std::chrono::duration_cast<Ticks>(since_epoch).count());
}

void SubmitAnalyticsObject(IAnalyticsObject& object) {
    AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
    if (impl == nullptr) {
        return;
    }
    // GetData runs under the lock: the click, check box, choice box and free-form events build
    // their tree at construction and only hand it over here; the other events build theirs in
    // GetData. The tree is freed before the lock is released.
    LockSpinningFirst(*impl->dataMutex);
    std::lock_guard<std::mutex> lock(*impl->dataMutex, std::adopt_lock);
    AnalyticsNode* events = impl->GetUserDataNode();
    AnalyticsObjectData data = object.GetData();
    AnalyticsNode& root = *data.rootNode;
    if (root.size() == 0) {
        return;
    }
    AppendValue(root, kKeyTimestamp, CurrentTimestamp());
    events->append(root);
    if (events->size() >= kSendThreshold) {
        impl->SendDataInternal();
    }
}

} // namespace detail

bool IsAnalyticsEnabled() { return detail::g_analyticsEnabled.load(); }

void SetAnalyticsEnabled(bool enabled) {
    // The switch is stored before the flush, in one exchange: two threads turning it off at
    // once flush once, and no event begun after "off" can slip in behind the flush.
    const bool was = detail::g_analyticsEnabled.exchange(enabled);
    if (was && !enabled) {
        AnalyticsContainer::GetInstance()->Flush();
    }
}

} // namespace VekAnalytics
