// The recorded client session: starts the library on our engine with a save folder of its own,
// makes every sample call from several threads at once, flushes and shuts down, then reads the
// saved batches back and checks that every call saved its expected event exactly once.

#include "sample_calls.h"
#include "session_check.h"
#include "session_config.h"
#include "session_options.h"

#include "VekAnalytics/VekAnalytics.h"
#include "vektools/table.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kThreads = 4;
constexpr std::size_t kRounds = 24;
// Problems printed in full; a broken engine could otherwise print thousands.
constexpr std::size_t kProblemsShown = 20;
// The library's clock and ours may round a millisecond differently.
constexpr std::int64_t kClockMarginMs = 1000;
const char* const kSaveFolder = "VekSession";
const char* const kPrefix = "session-";
const char* const kProgram = "vek_session";

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every sample kRounds times on each of kThreads threads started together; each thread begins at
// a different place in the table, so that different calls meet.
void RecordFromThreads() {
    const std::vector<vektools::SampleCall>& samples = vektools::SampleCalls();
    std::atomic<std::size_t> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([thread, &ready, &samples] {
            ++ready;
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            const std::size_t start = thread * samples.size() / kThreads;
            for (std::size_t round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    samples[(start + i) % samples.size()].call();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void PrintCheck(const session::Check& check) {
    const session::BatchSummary& batches = check.batches;
    std::cout << "Batches: " << batches.files << " files, " << batches.events << " events (" << batches.fewestEvents
              << " to " << batches.mostEvents << " per file), " << batches.bytes << " bytes; dropped "
              << batches.dropped << ", removed " << batches.removed << "\n\nEvents per action:\n";
    vektools::Table table({"action", "expected", "saved", ""});
    session::ActionCount all;
    for (const auto& entry : check.actions) {
        const session::ActionCount& count = entry.second;
        all.expected += count.expected;
        all.saved += count.saved;
        table.Add({entry.first, std::to_string(count.expected), std::to_string(count.saved),
                   count.saved < count.expected   ? "MISSING"
                   : count.saved > count.expected ? "EXTRA"
                                                  : ""});
    }
    table.Add({"all", std::to_string(all.expected), std::to_string(all.saved), ""});
    table.Print(std::cout);
    if (!check.problems.empty()) {
        std::cout << '\n' << check.problems.size() << " problems:\n";
    }
    for (std::size_t i = 0; i < check.problems.size() && i < kProblemsShown; ++i) {
        std::cout << "  " << check.problems[i] << '\n';
    }
    if (check.problems.size() > kProblemsShown) {
        std::cout << "  ... and " << check.problems.size() - kProblemsShown << " more\n";
    }
}

int Record(const std::string& drive) {
    // Only the session's own save folder is cleared, never the rest of the drive folder.
    fs::remove_all(fs::path(drive) / "ProgramData" / "tolVANE" / kSaveFolder);
    fs::create_directories(drive);
    const VekAnalytics::AppInfo appInfo{"VekAnalytics recorded session", VEKANALYTICS_VERSION, "session"};
    const fs::path folder = vektools::StartSampleRecording(drive, kSaveFolder, appInfo, kPrefix);

    std::cout << "VekAnalytics " << VEKANALYTICS_VERSION << " recorded session: " << vektools::SampleCalls().size()
              << " sample calls, " << kRounds << " rounds on each of " << kThreads << " threads\n";
    session::Expectation expectation;
    expectation.callsPerSample = kThreads * kRounds;
    expectation.appInfo = {{"info1", appInfo.info1}, {"info2", appInfo.info2}, {"info3", appInfo.info3}};
    expectation.earliest = NowMs() - kClockMarginMs;
    RecordFromThreads();
    expectation.latest = NowMs() + kClockMarginMs;

    // The engine's writer has written everything handed over once Flush returns.
    VekAnalytics::Flush();
    VekAnalytics::UnInitialize();

    std::cout << "Save folder: " << fs::absolute(folder).string() << '\n';
    const session::Check check = session::CheckSaveFolder(folder, expectation);
    PrintCheck(check);
    std::cout << (check.Passed() ? "\nSession OK\n" : "\nSession FAILED\n");
    return check.Passed() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const session::Options options =
        session::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), VEK_SESSION_DRIVE);
    switch (options.task) {
    case session::Options::Task::Help:
        std::cout << session::UsageText();
        return 0;
    case session::Options::Task::Version:
        std::cout << kProgram << " (VekAnalytics " << VEKANALYTICS_VERSION << ")\n";
        return 0;
    case session::Options::Task::UsageError:
        std::cerr << kProgram << ": " << options.error << "\n\n" << session::UsageText();
        return 2;
    case session::Options::Task::Record:
        break;
    }
    try {
        return Record(options.drive);
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
        return 1;
    }
}
