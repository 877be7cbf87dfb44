// One of several processes writing one save folder for the ledger tests: records numbered events
// through the engine built with its seam, in bursts with flushes between them, while the seam
// fails file operations at random; then the faults stop and the engine is stopped, leaving what
// it could not save counted.
//
//   vek_ledger_writer FOLDER TAG SEED EVENTS FAULTS_PER_MILLE MOST_BURST MOST_PAYLOAD CLOCK_OFFSET_MS
//
// Bursts of 1 to MOST_BURST events, each with a data value of up to MOST_PAYLOAD bytes; the
// engine's calendar clock CLOCK_OFFSET_MS off the system's (a clock set wrong).
// Every event is {"action":"ledger","data":{"id":"TAG-N"}}; the engine's settings come from the
// environment.

#include "Analytics/Analytics.h"
#include "AnalyticsSeam.h"
#include "support/save_path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

namespace ae = analytics_engine;

#if defined(_WIN32)
constexpr int kDiskFull = ERROR_DISK_FULL;
constexpr int kIoError = ERROR_WRITE_FAULT;
#else
constexpr int kDiskFull = ENOSPC;
constexpr int kIoError = EIO;
#endif

// The native file system, failing writes, creations, renames and syncs at random while on.
class RandomFaults final : public ae::FileSystem {
public:
    RandomFaults(std::uint64_t seed, unsigned perMille) : random_(seed), perMille_(perMille) {}

    void Stop() { on_.store(false); }

    int CreateFolders(const std::filesystem::path& folder) override { return native_.CreateFolders(folder); }
    int CreateLocked(const std::filesystem::path& file, ae::FileHandle& handle) override {
        return Fault() ? kDiskFull : native_.CreateLocked(file, handle);
    }
    int OpenUnlocked(const std::filesystem::path& file, ae::FileHandle& handle) override {
        return native_.OpenUnlocked(file, handle);
    }
    int Write(ae::FileHandle handle, const char* data, std::size_t size) override {
        if (Fault()) {
            // Half of it first, as a disk that fills up does.
            native_.Write(handle, data, size / 2);
            return kDiskFull;
        }
        return native_.Write(handle, data, size);
    }
    int Read(ae::FileHandle handle, std::string& content, std::size_t most) override {
        return native_.Read(handle, content, most);
    }
    int Sync(ae::FileHandle handle) override { return Fault() ? kIoError : native_.Sync(handle); }
    int StartWriteBack(ae::FileHandle handle) override { return native_.StartWriteBack(handle); }
    int Truncate(ae::FileHandle handle) override { return native_.Truncate(handle); }
    int Close(ae::FileHandle handle) override { return native_.Close(handle); }
    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return Fault() ? kIoError : native_.Rename(from, to);
    }
    int Remove(const std::filesystem::path& file) override { return native_.Remove(file); }
    int SyncFolder(const std::filesystem::path& folder) override { return native_.SyncFolder(folder); }
    int List(const std::filesystem::path& folder, std::vector<ae::FolderEntry>& entries) override {
        return native_.List(folder, entries);
    }
    int ReadFirstLine(ae::FileHandle handle, std::string& line, std::size_t most) override {
        return native_.ReadFirstLine(handle, line, most);
    }

private:
    bool Fault() {
        if (!on_.load()) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return std::uniform_int_distribution<unsigned>(0, 999)(random_) < perMille_;
    }

    ae::FileSystem& native_ = ae::NativeFileSystem();
    std::atomic<bool> on_{true};
    std::mutex mutex_;
    std::mt19937_64 random_;
    const unsigned perMille_;
};

// The native clock, its calendar time off by an offset.
class ShiftedClock final : public ae::Clock {
public:
    explicit ShiftedClock(std::int64_t offsetMilliseconds) : offset_(offsetMilliseconds) {}
    std::chrono::steady_clock::time_point Now() override { return native_.Now(); }
    std::int64_t UtcMilliseconds() override { return native_.UtcMilliseconds() + offset_; }
    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point deadline) override {
        native_.WaitUntil(wake, lock, deadline);
    }

private:
    ae::Clock& native_ = ae::NativeClock();
    const std::int64_t offset_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: vek_ledger_writer FOLDER TAG SEED EVENTS FAULTS_PER_MILLE MOST_BURST MOST_PAYLOAD "
                             "CLOCK_OFFSET_MS\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string tag = argv[2];
    const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    const long long events = std::strtoll(argv[4], nullptr, 10);
    const unsigned perMille = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10));
    const long long mostBurst = std::max(1LL, std::strtoll(argv[6], nullptr, 10));
    const std::size_t mostPayload = std::strtoull(argv[7], nullptr, 10);
    ShiftedClock clock(std::strtoll(argv[8], nullptr, 10));

    RandomFaults faults(seed, perMille);
    ae::InstallFileSystem(&faults);
    ae::InstallClock(&clock);
    AnalyticsContainer* container = AnalyticsContainer::GetInstance();
    container->Initialize();
    AnalyticsImpl* impl = container->GetImpl();
    impl->SetAnalyticsSavePath(vektest::SavePath(folder));
    impl->SetAppInfo("ledger", tag, "");

    std::mt19937_64 random(seed ^ 0x9e3779b97f4a7c15u);
    long long recorded = 0;
    while (recorded < events) {
        const long long burst =
            std::min<long long>(events - recorded, std::uniform_int_distribution<long long>(1, mostBurst)(random));
        const std::size_t payload = std::uniform_int_distribution<std::size_t>(0, mostPayload)(random);
        for (long long i = 0; i < burst; ++i, ++recorded) {
            AnalyticsNode data;
            data.append("id", AnalyticsNode(tag + "-" + std::to_string(recorded)));
            data.append("payload", AnalyticsNode(std::string(payload, 'p')));
            AnalyticsNode event;
            event.append("action", AnalyticsNode(std::string("ledger")));
            event.append("data", data);
            std::lock_guard<std::mutex> lock(*impl->dataMutex);
            AnalyticsNode* held = impl->GetUserDataNode();
            held->append(event);
            if (held->size() >= 300) {
                impl->SendDataInternal();
            }
        }
        if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
            impl->Flush();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 20)(random)));
        }
    }
    faults.Stop();
    container->UnInitialize();
    ae::InstallFileSystem(nullptr);
    ae::InstallClock(nullptr);
    return 0;
}
