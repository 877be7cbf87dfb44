// How long a client thread waits in one event call. Several threads (4 by default) each make a
// number of calls (25,000), one in every interval (200 us: 20,000 events a second in all, a very
// busy client rather than a flood), and each call is timed on its own. Each thread calls at a
// moment drawn at random within each of its intervals, on its own: threads woken at the same
// instants would all queue at the data lock at every call, and the figures would then be the
// queue's, not the call's; at random moments calls still meet at the lock as often as
// independent threads' calls do. Prints p50, p99,
// p99.9 and the maximum for the floor with a batch file (baselines.h) and for the library's
// ButtonAction with two common tags, then checks that the save folder holds every event once
// with nothing dropped; the exit status is 1 only when that check fails.
// event_latency_slow is the same program on the test build of the engine, with a file system
// whose every write takes 100 ms: a slow disk, a network folder or a virus scanner (the floor
// still writes to the machine's disk there, as a measure of how busy the machine is).
// Run: build/bench/bin/event_latency[_slow] [--threads=N] [--calls=N] [--interval-us=N]

#include "baselines.h"
#include "bench_support.h"

#include <VekAnalytics/VekAnalytics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(ANALYTICS_TEST_SEAM)
#include <AnalyticsSeam.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

#if defined(ANALYTICS_TEST_SEAM)
constexpr const char* kFolderKind = "with every write 100 ms slower";
constexpr const char* kDriveName = "event_latency_slow_drive";

// The native file system, with 100 ms added to every write.
class SlowFolder : public analytics_engine::FileSystemWrapper {
public:
    SlowFolder() : FileSystemWrapper(analytics_engine::NativeFileSystem()) {}

    int Write(analytics_engine::FileHandle handle, const char* data, std::size_t size) override {
        writes_.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return FileSystemWrapper::Write(handle, data, size);
    }

    std::uint64_t writes() const { return writes_.load(); }

private:
    std::atomic<std::uint64_t> writes_{0};
};

constexpr bool kSlowFolder = true;

// Puts the slow folder in place for the engine (before it starts), or back (after it stopped);
// returns how many writes it has slowed down.
std::uint64_t UseFolder(bool slow) {
    static SlowFolder folder;
    analytics_engine::InstallFileSystem(slow ? &folder : nullptr);
    return folder.writes();
}
#else
constexpr const char* kFolderKind = "on the machine's disk";
constexpr const char* kDriveName = "event_latency_drive";
constexpr bool kSlowFolder = false;

std::uint64_t UseFolder(bool) { return 0; }
#endif

struct Options {
    int threads = 4;
    std::uint64_t calls = 25000;
    std::chrono::microseconds interval{200};
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::uint64_t value = 0;
        if (vekbench::ReadOption(argv[i], "--threads=", value) && value > 0) {
            options.threads = static_cast<int>(value);
        } else if (vekbench::ReadOption(argv[i], "--calls=", value) && value > 0) {
            options.calls = value;
        } else if (vekbench::ReadOption(argv[i], "--interval-us=", value)) {
            options.interval = std::chrono::microseconds(value);
        } else {
            std::fprintf(stderr, "usage: %s [--threads=N] [--calls=N] [--interval-us=N]\n", argv[0]);
            return false;
        }
    }
    return true;
}

// Runs options.threads threads that each call record(word) options.calls times, once in each
// interval, and returns every call's duration in nanoseconds, sorted.
std::vector<std::int64_t> TimeCalls(const Options& options, const std::function<std::uint32_t()>& openStream,
                                    const std::function<void(std::uint32_t, std::uint64_t)>& closeStream,
                                    const std::function<void(const std::string&)>& record) {
    std::vector<std::vector<std::int64_t>> durations(static_cast<std::size_t>(options.threads));
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(20);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < durations.size(); ++index) {
        threads.emplace_back([&options, &openStream, &closeStream, &record, &mine = durations[index], start, index] {
            const std::uint32_t stream = openStream();
            vekbench::ActionWord word(stream);
            mine.reserve(static_cast<std::size_t>(options.calls));
            // Seeded by the thread's place, so that a run can be repeated.
            std::minstd_rand random(static_cast<std::minstd_rand::result_type>(index + 1));
            const std::chrono::nanoseconds interval = options.interval;
            std::uniform_int_distribution<std::int64_t> moment(0, std::max<std::int64_t>(interval.count() - 1, 0));
            for (std::uint64_t i = 0; i < options.calls; ++i) {
                std::this_thread::sleep_until(start + interval * static_cast<std::int64_t>(i) +
                                              std::chrono::nanoseconds(moment(random)));
                const std::string& action = word.Next();
                const Clock::time_point before = Clock::now();
                record(action);
                const Clock::time_point after = Clock::now();
                mine.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count());
            }
            closeStream(stream, word.count());
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<std::int64_t> all;
    for (const auto& mine : durations) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

// Calls in sorted that took longer than limit nanoseconds.
std::size_t CountOver(const std::vector<std::int64_t>& sorted, std::int64_t limit) {
    return static_cast<std::size_t>(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), limit));
}

void PrintRow(const char* what, const std::vector<std::int64_t>& sorted) {
    const auto micro = [&sorted](double p) { return static_cast<double>(vekbench::Percentile(sorted, p)) / 1000.0; };
    std::printf("%-28s %8zu %9.2f %9.2f %9.2f %10.2f %9zu %9zu\n", what, sorted.size(), micro(50), micro(99),
                micro(99.9), micro(100), CountOver(sorted, 50000), CountOver(sorted, 2000000));
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return 2;
    }
    UseFolder(true);
    const std::filesystem::path drive = std::filesystem::current_path() / kDriveName;
    const std::filesystem::path saveFolder = vekbench::StartEngine(drive);
    const std::filesystem::path baselineFolder = drive / "baseline";
    vekbench::EmptyFolder(baselineFolder);

    std::printf("%d threads x %llu calls, one call at a random moment of every %lld us per thread, save folder %s; "
                "%u cores\n",
                options.threads, static_cast<unsigned long long>(options.calls),
                static_cast<long long>(options.interval.count()), kFolderKind, std::thread::hardware_concurrency());
    std::printf("%-28s %8s %9s %9s %9s %10s %9s %9s\n", "calls to", "calls", "p50 us", "p99 us", "p99.9 us", "max us",
                ">50 us", ">2 ms");

    vekbench::Floor floor(baselineFolder);
    const auto noStream = [] { return std::uint32_t{0}; };
    const auto noClose = [](std::uint32_t, std::uint64_t) {};
    PrintRow("floor with a batch file",
             TimeCalls(options, noStream, noClose, [&floor](const std::string& action) { floor.Record(action); }));

    vekbench::EventLedger ledger;
    const auto library = TimeCalls(
        options, [&ledger] { return ledger.OpenStream(); },
        [&ledger](std::uint32_t stream, std::uint64_t count) { ledger.CloseStream(stream, count); },
        [](const std::string& action) { VekAnalytics::ButtonAction(action); });
    PrintRow("ButtonAction", library);

    vekbench::StopEngine();
    const std::uint64_t slowWrites = UseFolder(false);
    const vekbench::FolderCheck check = ledger.CheckAndClear(saveFolder);
    std::printf("save folder: %s\n", check.Describe().c_str());
    if (kSlowFolder) {
        std::printf("writes slowed by 100 ms: %llu\n", static_cast<unsigned long long>(slowWrites));
    }
    if (!check.ok() || (kSlowFolder && slowWrites == 0)) {
        return 1;
    }
    std::filesystem::remove_all(drive);
    return 0;
}
