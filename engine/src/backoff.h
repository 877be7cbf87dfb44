#pragma once

// How long the writer waits before it tries a failed write again: 1 s after the first failure,
// twice as long after each further one, at most 30 s.

#include <chrono>

namespace analytics_engine {

class Backoff {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A write failed at now: the next try waits longer than the last.
    void Failed(TimePoint now);
    // A write succeeded: the next failure waits the first wait again.
    void Succeeded();
    // Something changed that may mend the failure (a new folder): the next try is due at now.
    void TryAt(TimePoint now);

    bool failing() const { return failing_; }
    // When the next try is due; only while failing.
    TimePoint retryAt() const { return retryAt_; }
    bool Due(TimePoint now) const { return !failing_ || now >= retryAt_; }

private:
    bool failing_ = false;
    TimePoint retryAt_{};
    std::chrono::milliseconds wait_{0};
};

} // namespace analytics_engine
