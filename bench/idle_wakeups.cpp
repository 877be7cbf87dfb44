// How often the engine's threads wake while the client records nothing, and while it records a
// steady 20 events a second. Every thread of the process but the calling one is the engine's;
// each one's context switches, voluntary and not (/proc/self/task/<tid>/status), are counted
// over a window of 30 s (--seconds) in three stretches, one after the other:
// - nothing held, after a flush: one event recorded and flushed, then nothing;
// - a steady 20 events a second (--rate);
// - nothing held, after the steady events: once the engine has saved the last of them by
//   itself (no flush), nothing.
// Prints a Markdown table and fails (exit status 1) when an engine thread wakes at all while
// nothing is held, more than once a second on average at the steady rate, when a thread ends
// during a window (its switches cannot be counted), or when the save folder does not hold every
// event once with nothing dropped.
// Run: build/bench/bin/idle_wakeups [--seconds=N] [--rate=N]

#include "bench_support.h"
#include "vektools/thread_switches.h"

#include <VekAnalytics/VekAnalytics.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long the writer may take to go back to sleep after the work before a window.
constexpr std::chrono::milliseconds kSettle{200};
// How long the engine may take to save held events by itself: its greatest wait (the default
// VEKANALYTICS_MAX_DELAY_MS), with room for the write.
constexpr std::chrono::seconds kSavedWithin{15};

struct Options {
    std::uint64_t seconds = 30;
    std::uint64_t rate = 20;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::uint64_t value = 0;
        if (vekbench::ReadOption(argv[i], "--seconds=", value) && value > 0) {
            options.seconds = value;
        } else if (vekbench::ReadOption(argv[i], "--rate=", value) && value > 0 && value <= 1000) {
            options.rate = value;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds=N] [--rate=N (1 to 1000)]\n", argv[0]);
            return false;
        }
    }
    return true;
}

// The context switches of each thread of the process but this one (the process's first), by
// thread id.
std::map<long, long long> EngineThreadSwitches() {
    const long self = static_cast<long>(::getpid());
    std::map<long, long long> switches;
    for (const vektools::ThreadSwitches& thread : vektools::ProcessThreadSwitches()) {
        if (thread.id != self) {
            switches[thread.id] = thread.switches;
        }
    }
    return switches;
}

// What one window counted.
struct Window {
    long long switches = 0;
    std::size_t threads = 0; // engine threads seen
    bool threadEnded = false;
};

// Counts the engine threads' switches while during() runs: a thread that starts meanwhile
// counts whole, one that ends cannot be counted.
template <class During>
Window CountWhile(During during) {
    const std::map<long, long long> before = EngineThreadSwitches();
    during();
    const std::map<long, long long> after = EngineThreadSwitches();
    Window window;
    window.threads = after.size();
    for (const auto& [tid, count] : after) {
        const auto found = before.find(tid);
        window.switches += count - (found == before.end() ? 0 : found->second);
    }
    for (const auto& entry : before) {
        window.threadEnded = window.threadEnded || after.count(entry.first) == 0;
    }
    return window;
}

// The event lines in the batch files of folder so far.
std::uint64_t SavedEvents(const std::filesystem::path& folder) {
    std::uint64_t events = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".jsonl") {
            continue;
        }
        std::ifstream file(entry.path());
        std::string line;
        while (std::getline(file, line)) {
            if (line.find("\"action\":") != std::string::npos) {
                ++events;
            }
        }
    }
    return events;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return 2;
    }
    const std::chrono::seconds span(options.seconds);
    const std::filesystem::path drive = std::filesystem::current_path() / "idle_wakeups_drive";
    const std::filesystem::path folder = vekbench::StartEngine(drive);
    vekbench::EventLedger ledger;
    const std::uint32_t stream = ledger.OpenStream();
    vekbench::ActionWord word(stream);

    VekAnalytics::ButtonAction(word.Next());
    VekAnalytics::Flush();
    std::this_thread::sleep_for(kSettle);
    const Window afterFlush = CountWhile([&] { std::this_thread::sleep_for(span); });

    const std::chrono::nanoseconds interval =
        std::chrono::nanoseconds(std::chrono::seconds(1)) / static_cast<std::int64_t>(options.rate);
    const Window steady = CountWhile([&] {
        const Clock::time_point start = Clock::now();
        for (std::uint64_t i = 0; i < options.seconds * options.rate; ++i) {
            std::this_thread::sleep_until(start + interval * i);
            VekAnalytics::ButtonAction(word.Next());
        }
        std::this_thread::sleep_until(start + span);
    });

    // Nothing is held once the engine has saved the last steady event by itself.
    const Clock::time_point waitedFrom = Clock::now();
    while (SavedEvents(folder) < word.count() && Clock::now() - waitedFrom < kSavedWithin) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool savedByItself = SavedEvents(folder) == word.count();
    std::this_thread::sleep_for(kSettle);
    const Window afterSteady = CountWhile([&] { std::this_thread::sleep_for(span); });

    vekbench::StopEngine();
    ledger.CloseStream(stream, word.count());
    const vekbench::FolderCheck check = ledger.CheckAndClear(folder);

    const double seconds = static_cast<double>(options.seconds);
    const bool quietAfterFlush = afterFlush.switches == 0 && !afterFlush.threadEnded;
    const bool steadyRare = static_cast<double>(steady.switches) <= seconds && !steady.threadEnded;
    const bool quietAfterSteady = savedByItself && afterSteady.switches == 0 && !afterSteady.threadEnded;
    const auto holds = [](bool yes) { return yes ? "yes" : "no"; };
    const auto row = [&](const char* what, std::uint64_t rate, const Window& window, const char* target, bool met) {
        std::printf("| %s | %llu | %zu | %lld | %.2f | %s | %s |\n", what, static_cast<unsigned long long>(rate),
                    window.threads, window.switches, static_cast<double>(window.switches) / seconds, target,
                    holds(met));
    };
    std::printf("idle_wakeups: the engine's threads' context switches over %llu s of each stretch\n\n",
                static_cast<unsigned long long>(options.seconds));
    std::printf("| stretch | events a second | engine threads | wake-ups | per second | target | holds |\n");
    std::printf("|---|---:|---:|---:|---:|---|---|\n");
    row("nothing held, after a flush", 0, afterFlush, "0", quietAfterFlush);
    row("steady events", options.rate, steady, "at most 1 a second", steadyRare);
    row("nothing held, after the steady events", 0, afterSteady, "0", quietAfterSteady);
    std::printf("\n");
    if (!savedByItself) {
        std::printf("the engine had not saved the steady events by itself within %lld s\n",
                    static_cast<long long>(kSavedWithin.count()));
    }
    if (afterFlush.threadEnded || steady.threadEnded || afterSteady.threadEnded) {
        std::printf("an engine thread ended during a window: its switches are not counted\n");
    }
    std::printf("save folder: %s\n", check.Describe().c_str());
    if (!check.ok() || !quietAfterFlush || !steadyRare || !quietAfterSteady) {
        return 1;
    }
    std::filesystem::remove_all(drive);
    return 0;
}
