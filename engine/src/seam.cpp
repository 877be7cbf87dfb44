/*
 * Hands out the file system and clock the engine works through: an installed replacement if there
 * is one, otherwise the native one.
 */
#include "file_system.h"

#include <atomic>
#include <chrono>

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
        // Also returns on a notify or spuriously before the deadline, with lock held again, so
        // callers must recheck their state.
        wake.wait_until(lock, deadline);
    }
};

std::atomic<FileSystem*> g_fileSystem{nullptr};
std::atomic<Clock*> g_clock{nullptr};

} // namespace

Clock& NativeClock() {
    // Never deleted, so threads still running during process exit can use it.
    static Clock* const native = new SystemClock();
    return *native;
}

FileSystem& ActiveFileSystem() {
    // Loaded once, so the pointer tested is the one dereferenced even if another is installed
    // meanwhile.
    FileSystem* installed = g_fileSystem.load();
    return installed != nullptr ? *installed : NativeFileSystem();
}

Clock& ActiveClock() {
    Clock* installed = g_clock.load();
    return installed != nullptr ? *installed : NativeClock();
}

bool ClockIsNative() { return g_clock.load() == nullptr; }

#if defined(ANALYTICS_TEST_SEAM)
// Not owned: it must outlive its use here; null restores the native one.
void InstallFileSystem(FileSystem* fileSystem) { g_fileSystem.store(fileSystem); }
void InstallClock(Clock* clock) { g_clock.store(clock); }
#endif

} // namespace analytics_engine
