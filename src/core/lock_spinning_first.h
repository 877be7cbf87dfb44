#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace VekAnalytics {
namespace detail {

// The data lock is held for a few microseconds, and waking a thread that sleeps on it costs
// more than that. bench/event_bench, BM_ButtonAction against BM_MandatedFloor at 8 threads: 0.76×
// and 0.89× with the tries, 1.22× and 1.04× when std::mutex::lock alone takes the lock.
constexpr std::chrono::microseconds kLockSpin{50};

// Locks mutex; a call that finds it taken tries it again for up to 50 µs before it sleeps on it.
inline void LockSpinningFirst(std::mutex& mutex) {
    if (mutex.try_lock()) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + kLockSpin;
    do {
        // A short pause between tries keeps the lock's cache line quiet for its holder.
        for (int i = 0; i < 32; ++i) {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        if (mutex.try_lock()) {
            return;
        }
    } while (std::chrono::steady_clock::now() < until);
    mutex.lock();
}

} // namespace detail
} // namespace VekAnalytics
