/*
 * Routes the engine's file system and clock access through replaceable pointers, and injects
 * thread and allocation failures. The Active functions read an atomic pointer on each call and
 * fall back to the native object while it is null. The setters that change this state are built
 * only under ANALYTICS_TEST_SEAM.
 */
#include "file_system.h"
#include "seam_points.h"

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>

namespace analytics_engine {

namespace {

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }

    std::int64_t UtcMilliseconds() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point deadline) override {
        // Run passes max when nothing is due; an untimed wait avoids arithmetic on that extreme
        // value, which could overflow in a clock conversion.
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            wake.wait(lock);
        } else {
            wake.wait_until(lock, deadline);
        }
    }
};

std::atomic<FileSystem*> g_fileSystem{nullptr};
std::atomic<Clock*> g_clock{nullptr};
std::atomic<bool> g_refuseThreads{false};
std::atomic<int> g_failingAllocations{0};

} // namespace

Clock& NativeClock() {
    // Never deleted, so the clock still works during process exit, after static destructors have
    // run.
    static Clock* const native = new SystemClock();
    return *native;
}

FileSystem& ActiveFileSystem() {
    FileSystem* installed = g_fileSystem.load();
    return installed != nullptr ? *installed : NativeFileSystem();
}

Clock& ActiveClock() {
    Clock* installed = g_clock.load();
    return installed != nullptr ? *installed : NativeClock();
}

bool ClockIsNative() { return g_clock.load() == nullptr; }

void CheckThreadStart() {
    if (g_refuseThreads.load()) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}

void CheckAllocation() {
    int left = g_failingAllocations.load();
    while (left > 0) {
        // A failed exchange reloads left, so concurrent callers never use up the same failure:
        // with 2 set, two calls throw and the third passes.
        if (g_failingAllocations.compare_exchange_weak(left, left - 1)) {
            throw std::bad_alloc();
        }
    }
}

#if defined(ANALYTICS_TEST_SEAM)
void RefuseThreadStarts(bool refuse) { g_refuseThreads.store(refuse); }
void FailAllocations(int count) { g_failingAllocations.store(count); }
// Null brings the native file system back; the pointer is not owned here.
void InstallFileSystem(FileSystem* fileSystem) { g_fileSystem.store(fileSystem); }
void InstallClock(Clock* clock) { g_clock.store(clock); }
#endif

} // namespace analytics_engine
