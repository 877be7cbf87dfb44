// The recorded client session: starts the library on our engine with a save folder of its own,
// records every subsystem's events from several threads at once, flushes, shuts down, then
// reads the saved batches back and checks that every event recorded is there exactly once.
//
// Usage: vek_session [drive folder]   (default: a folder in the build tree)

#include "batch_reader.h"
#include "session_config.h"
#include "session_events.h"

#include "VekAnalytics/VekAnalytics.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 4;
constexpr int kRounds = 24;
const std::string kSaveFolder = "VekSession";
const std::string kPrefix = "session-";
const std::vector<std::string> kAppInfo = {"VekAnalytics recorded session", VEKANALYTICS_VERSION, "session"};

// The library reads SYSTEMDRIVE from the process environment.
void SetSystemDrive(const std::string& drive) {
#if defined(_WIN32)
    SetEnvironmentVariableA("SYSTEMDRIVE", drive.c_str());
#else
    setenv("SYSTEMDRIVE", drive.c_str(), 1);
#endif
}

// Every recorder's rounds on kThreads threads started together; returns the events expected.
session::ActionCounts RecordFromThreads() {
    std::vector<session::ActionCounts> expected(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([thread, &ready, &expected] {
            ready++;
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRounds; ++round) {
                for (const auto& recorder : session::Recorders()) {
                    recorder.second(thread, round, expected[static_cast<std::size_t>(thread)]);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    session::ActionCounts total;
    for (const session::ActionCounts& counts : expected) {
        for (const auto& entry : counts) {
            total[entry.first] += entry.second;
        }
    }
    return total;
}

std::string Cell(const std::string& text, std::size_t width, bool left = false) {
    if (text.size() >= width) {
        return text;
    }
    const std::string pad(width - text.size(), ' ');
    return left ? text + pad : pad + text;
}

// Prints the batches, then a table of events per action: expected, saved, and per batch.
void PrintReport(const session::BatchReport& report, const session::ActionCounts& expected,
                 const session::ActionCounts& saved) {
    std::cout << "Batches:\n";
    for (std::size_t i = 0; i < report.batches.size(); ++i) {
        const session::Batch& batch = report.batches[i];
        std::cout << "  #" << i + 1 << "  " << batch.file << "  " << batch.declaredEvents << " events, "
                  << batch.dropped << " dropped\n";
    }
    std::set<std::string> actions;
    for (const auto& entry : expected) {
        actions.insert(entry.first);
    }
    for (const auto& entry : saved) {
        actions.insert(entry.first);
    }
    std::size_t actionWidth = 6;
    for (const std::string& action : actions) {
        actionWidth = std::max(actionWidth, action.size());
    }
    auto count = [](const session::ActionCounts& counts, const std::string& action) {
        const auto entry = counts.find(action);
        return entry != counts.end() ? entry->second : 0;
    };
    std::cout << "\nEvents per action and batch:\n" << Cell("action", actionWidth, true) << Cell("expected", 10)
              << Cell("saved", 8);
    for (std::size_t i = 0; i < report.batches.size(); ++i) {
        std::cout << Cell("#" + std::to_string(i + 1), 6);
    }
    std::cout << '\n';
    auto row = [&](const std::string& label, long long want, long long got, auto perBatch) {
        std::cout << Cell(label, actionWidth, true) << Cell(std::to_string(want), 10) << Cell(std::to_string(got), 8);
        for (const session::Batch& batch : report.batches) {
            std::cout << Cell(std::to_string(perBatch(batch)), 6);
        }
        std::cout << (want == got ? "" : want > got ? "  MISSING" : "  DUPLICATED") << '\n';
    };
    long long wantAll = 0;
    long long gotAll = 0;
    for (const std::string& action : actions) {
        wantAll += count(expected, action);
        gotAll += count(saved, action);
        row(action, count(expected, action), count(saved, action),
            [&](const session::Batch& batch) { return count(batch.actions, action); });
    }
    row("all", wantAll, gotAll, [&](const session::Batch& batch) {
        long long sum = 0;
        for (const auto& entry : batch.actions) {
            sum += entry.second;
        }
        return sum;
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::string drive = argc > 1 ? argv[1] : VEK_SESSION_DRIVE;
    const fs::path drivePath(drive);
    std::error_code error;
    fs::remove_all(drivePath, error);
    fs::create_directories(drivePath, error);
    if (error) {
        std::cerr << "cannot make an empty folder " << drive << ": " << error.message() << '\n';
        return 2;
    }
    SetSystemDrive(drive);

    VekAnalytics::AnalyticsConfig config;
    config.SetConfig(VekAnalytics::ConfigKeys::key_TOLVANEAnalyticsSaveFolder, kSaveFolder);
    VekAnalytics::Initialize(config);
    VekAnalytics::SetAppInfo({kAppInfo[0], kAppInfo[1], kAppInfo[2]});
    VekAnalytics::SetCommonTags({{"site", "A"}, {"session", "recorded"}});
    VekAnalytics::SetFileNamePrefix(kPrefix);
    VekAnalytics::SetAnalyticsEnabled(true);

    std::cout << "Recording: " << session::Recorders().size() << " recorders, " << kThreads << " threads, "
              << kRounds << " rounds\n";
    const session::ActionCounts expected = RecordFromThreads();

    VekAnalytics::Flush();
    VekAnalytics::UnInitialize();

    const fs::path folder = drivePath / "ProgramData" / "tolVANE" / kSaveFolder;
    std::cout << "Save folder: " << fs::absolute(folder).string() << '\n';
    const session::BatchReport report = session::ReadBatches(folder, kPrefix, kAppInfo);
    session::ActionCounts saved;
    for (const session::Batch& batch : report.batches) {
        for (const auto& entry : batch.actions) {
            saved[entry.first] += entry.second;
        }
    }
    PrintReport(report, expected, saved);

    bool ok = report.problems.empty() && !report.batches.empty();
    if (report.batches.empty()) {
        std::cout << "\nNo batch files in the save folder.\n";
    }
    for (const std::string& problem : report.problems) {
        std::cout << "problem: " << problem << '\n';
    }
    if (saved != expected) {
        ok = false;
        std::cout << "\nThe saved events differ from those recorded (see MISSING and DUPLICATED).\n";
    }
    std::cout << (ok ? "\nSession OK\n" : "\nSession FAILED\n");
    return ok ? 0 : 1;
}
