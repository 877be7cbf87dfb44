/*
 * A wait_ of zero marks that the next failure starts the waits over.
 */
#include "backoff.h"

#include <algorithm>

namespace analytics_engine {

namespace {

constexpr std::chrono::milliseconds kFirstRetry{1000};
constexpr std::chrono::milliseconds kLongestRetry{30000};

} // namespace

void Backoff::Failed(TimePoint now) {
    failing_ = true;
    // Waits run 1, 2, 4, 8, 16, then 30 s, as 32 is capped.
    wait_ = wait_.count() == 0 ? kFirstRetry : std::min(wait_ * 2, kLongestRetry);
    retryAt_ = now + wait_;
}

void Backoff::Succeeded() {
    failing_ = false;
    wait_ = std::chrono::milliseconds(0);
}

void Backoff::TryAt(TimePoint now) {
    retryAt_ = now;
    wait_ = std::chrono::milliseconds(0);
}

} // namespace analytics_engine
