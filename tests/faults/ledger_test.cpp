// Several processes writing one save folder, as every user of a machine shares one: the quota
// holds for all of them together, and, with random settings and random faults, every event
// recorded is saved exactly once or counted exactly once as dropped or removed, as the
// inspector reads the folder.

#include "folder_report.h"
#include "support/remove_tree.h"
#include "vektools/batch_files.h"
#include "vektools/environment.h"
#include "vektools/saved_batch.h"
#include "vektools/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Starts the ledger writer with args; returns its id, or -1.
std::intptr_t StartWriter(const std::vector<std::string>& args) {
    std::vector<const char*> argv{VEK_LEDGER_WRITER};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
#if defined(_WIN32)
    return _spawnv(_P_NOWAIT, VEK_LEDGER_WRITER, argv.data());
#else
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(VEK_LEDGER_WRITER, const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    return child;
#endif
}

// Waits for a writer to end; true when it ended with status 0.
bool WaitForWriter(std::intptr_t writer) {
#if defined(_WIN32)
    int status = -1;
    return _cwait(&status, writer, _WAIT_CHILD) != -1 && status == 0;
#else
    int status = 0;
    return ::waitpid(static_cast<pid_t>(writer), &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

// Ends a writer at once, as a killed process ends, and waits for it.
void KillWriter(std::intptr_t writer) {
#if defined(_WIN32)
    ::TerminateProcess(reinterpret_cast<HANDLE>(writer), 9);
    int status = 0;
    _cwait(&status, writer, _WAIT_CHILD);
#else
    ::kill(static_cast<pid_t>(writer), SIGKILL);
    int status = 0;
    ::waitpid(static_cast<pid_t>(writer), &status, 0);
#endif
}

struct Writers {
    unsigned processes = 1;
    std::uint64_t eventsEach = 0;
    unsigned faultsPerMille = 0;
    std::uint64_t seed = 0;
    std::uint64_t mostBurst = 700;
    std::uint64_t mostPayload = 300;
    std::int64_t clockOffsetMilliseconds = 0;
    std::string tag = "p"; // the events of process k are <tag><k>-<n>
};

// Runs the writers on folder to their end; false when one of them failed.
bool RunWriters(const fs::path& folder, const Writers& writers) {
    std::vector<std::intptr_t> running;
    for (unsigned p = 0; p < writers.processes; ++p) {
        running.push_back(
            StartWriter({folder.string(), writers.tag + std::to_string(p), std::to_string(writers.seed + p),
                         std::to_string(writers.eventsEach), std::to_string(writers.faultsPerMille),
                         std::to_string(writers.mostBurst), std::to_string(writers.mostPayload),
                         std::to_string(writers.clockOffsetMilliseconds)}));
    }
    bool ended = true;
    for (std::intptr_t writer : running) {
        ended = writer > 0 && WaitForWriter(writer) && ended;
    }
    return ended;
}

// The bytes the folder's batch files hold, and the largest of them.
std::pair<std::uint64_t, std::uint64_t> BatchBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::uint64_t largest = 0;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code sizeError;
        const std::uintmax_t size = entry->file_size(sizeError);
        if (!sizeError && vektools::IsBatchFileName(entry->path().filename().string())) {
            total += size;
            largest = std::max<std::uint64_t>(largest, size);
        }
    }
    return {total, largest};
}

// The ids of the events saved in folder, and how often each is.
std::map<std::string, int> SavedIds(const fs::path& folder) {
    std::map<std::string, int> saved;
    for (const vektools::SavedBatch& batch : vektools::ReadSaveFolder(folder)) {
        for (const vektools::SavedEvent& event : batch.events) {
            ++saved[event.value.at("data").at("id").get<std::string>()];
        }
    }
    return saved;
}

// Checks the folder's ledger: each event id saved at most once, and saved + dropped + removed,
// as the inspector counts them, is every event recorded.
void ExpectLedgerBalances(const fs::path& folder, std::uint64_t recorded) {
    const vekinspect::Report report = vekinspect::InspectFolder(folder);
    for (const vekinspect::Problem& problem : report.problems) {
        ADD_FAILURE() << vekinspect::Place(problem.file, problem.line, problem.column) << ": " << problem.message;
    }
    const std::map<std::string, int> saved = SavedIds(folder);
    for (const auto& [id, times] : saved) {
        EXPECT_EQ(times, 1) << id << " saved " << times << " times";
    }
    EXPECT_EQ(report.events, saved.size());
    EXPECT_EQ(report.events + report.dropped + report.removed, recorded)
        << report.events << " saved, " << report.dropped << " dropped, " << report.removed << " removed, "
        << report.countFiles.size() << " count files";
}

// A start that refused a setting lists it in its first batch's header (unless the quota has
// removed that file since).
void ExpectNoSettingIgnored(const fs::path& folder) {
    for (const vektools::SavedBatch& batch : vektools::ReadSaveFolder(folder)) {
        EXPECT_FALSE(batch.header.contains("ignored")) << batch.file.filename().string() << ": " << batch.header.dump();
    }
}

class SharedSaveFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() /
                  ("vek-ledger-" + std::string(info->name()) + "-" + std::to_string(vektools::ProcessId()));
        vektest::RemoveTree(folder_);
        fs::create_directories(folder_);
    }

    void TearDown() override {
        for (const char* name : kSettings) {
            vektools::SetVariable(name, std::nullopt);
        }
        vektest::RemoveTree(folder_);
    }

    static constexpr const char* kSettings[] = {"VEKANALYTICS_QUOTA_BYTES", "VEKANALYTICS_MAX_HELD_BYTES",
                                                "VEKANALYTICS_MAX_DELAY_MS"};
    fs::path folder_;
};

// Eight processes at once on a small quota: the folder never holds more than the quota and one
// batch file per writer.
TEST_F(SharedSaveFolder, StaysWithinTheQuotaAndOneFilePerWriter) {
    constexpr std::uint64_t kQuota = 150000;
    constexpr unsigned kProcesses = 8;
    vektools::SetVariable("VEKANALYTICS_QUOTA_BYTES", std::to_string(kQuota));
    std::atomic<bool> done{false};
    std::uint64_t mostHeld = 0;
    std::uint64_t largestFile = 0;
    std::thread watcher([&] {
        while (!done.load()) {
            const auto [total, largest] = BatchBytes(folder_);
            mostHeld = std::max(mostHeld, total);
            largestFile = std::max(largestFile, largest);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Small files, many of them, so that one file per writer is little beside the quota.
    const bool ended = RunWriters(folder_, Writers{kProcesses, 4000, 0, 1, 60, 100});
    done.store(true);
    watcher.join();
    ASSERT_TRUE(ended);
    ASSERT_GT(largestFile, 0u);
    EXPECT_LE(mostHeld, kQuota + kProcesses * largestFile)
        << "the folder held " << mostHeld << " bytes; the largest file was " << largestFile << " bytes";
    ExpectLedgerBalances(folder_, kProcesses * 4000);
}

// A folder of hundreds of small files, far below its quota, then eight processes writing a
// burst into it at once: a writer does not list the folder after every small file, yet the
// folder holds no more than the quota and, per writer, one batch file and the 128th of the
// quota that it may add unseen.
TEST_F(SharedSaveFolder, StaysWithinTheQuotaWhenTheFolderHoldsHundredsOfFiles) {
    constexpr std::uint64_t kQuota = 2000000;
    constexpr unsigned kProcesses = 8;
    vektools::SetVariable("VEKANALYTICS_QUOTA_BYTES", std::to_string(kQuota));
    // One event a file, each written within a millisecond.
    vektools::SetVariable("VEKANALYTICS_MAX_DELAY_MS", "1");
    Writers small{2, 200, 0, 5, 1, 100};
    small.tag = "small";
    ASSERT_TRUE(RunWriters(folder_, small));
    ASSERT_GT(vektools::ListBatchFiles(folder_).size(), 256u) << "too few files for a large folder";
    vektools::SetVariable("VEKANALYTICS_MAX_DELAY_MS", std::nullopt);

    std::atomic<bool> done{false};
    std::uint64_t mostHeld = 0;
    std::map<std::uint64_t, std::uint64_t> largestOf; // by process id
    std::thread watcher([&] {
        while (!done.load()) {
            std::uint64_t total = 0;
            for (const vektools::BatchFile& file : vektools::ListBatchFiles(folder_)) {
                std::error_code error;
                const std::uint64_t size = fs::file_size(file.path, error);
                total += error ? 0 : size;
                largestOf[file.processId] = std::max(largestOf[file.processId], error ? 0 : size);
            }
            mostHeld = std::max(mostHeld, total);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool ended = RunWriters(folder_, Writers{kProcesses, 5000, 0, 11, 700, 300});
    done.store(true);
    watcher.join();
    ASSERT_TRUE(ended);
    std::uint64_t bound = kQuota + kProcesses * (kQuota / 128);
    for (const auto& [process, largest] : largestOf) {
        bound += largest;
    }
    EXPECT_LE(mostHeld, bound) << "the folder held " << mostHeld << " bytes, beyond " << bound;
    ExpectLedgerBalances(folder_, small.processes * small.eventsEach + kProcesses * 5000);
}

// A process ran with its clock 30 days ahead; a later one, with the right clock, fills the
// folder: the future-dated files go first, as the oldest, and the newest events stay.
TEST_F(SharedSaveFolder, RemovesTheFilesOfAClockThatWasAheadFirst) {
    vektools::SetVariable("VEKANALYTICS_QUOTA_BYTES", "60000");
    Writers ahead{1, 200, 0, 7, 60, 50};
    ahead.clockOffsetMilliseconds = std::int64_t{30} * 24 * 3600 * 1000;
    ahead.tag = "ahead";
    ASSERT_TRUE(RunWriters(folder_, ahead));
    ASSERT_EQ(SavedIds(folder_).count("ahead0-199"), 1u);
    Writers right{1, 3000, 0, 8, 60, 50};
    right.tag = "right";
    ASSERT_TRUE(RunWriters(folder_, right));

    const std::map<std::string, int> saved = SavedIds(folder_);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.begin()->first.rfind("right", 0), 0u) << saved.begin()->first << " outlived newer events";
    EXPECT_EQ(saved.count("right0-2999"), 1u);
    ExpectLedgerBalances(folder_, 200 + 3000);
}

// A writer killed while it writes: what it saved is its first events, each once; the next
// process finishes or removes what it left, and accounts for its own events as ever.
TEST_F(SharedSaveFolder, AKilledWriterLosesOnlyItsLastEventsAndTheNextOneTidiesUp) {
    const std::intptr_t killed = StartWriter({folder_.string(), "killed", "3", "2000000", "0", "700", "300", "0"});
    ASSERT_GT(killed, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vektools::ListBatchFiles(folder_).size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    KillWriter(killed);
    Writers next{1, 3000, 0, 4, 700, 300};
    next.tag = "next";
    ASSERT_TRUE(RunWriters(folder_, next));

    const std::map<std::string, int> saved = SavedIds(folder_);
    std::set<std::uint64_t> killedSaved;
    for (const auto& [id, times] : saved) {
        if (id.rfind("killed-", 0) == 0) {
            killedSaved.insert(std::stoull(id.substr(7)));
        }
    }
    ASSERT_FALSE(killedSaved.empty());
    EXPECT_EQ(*killedSaved.rbegin() + 1, killedSaved.size()) << "a gap in what the killed writer saved";
    ExpectLedgerBalances(folder_, 3000 + killedSaved.size());
}

// The save folder removed while a writer writes into it: it is made again and the writer goes
// on; nothing is saved twice and its last events are saved.
TEST_F(SharedSaveFolder, RemovedWhileWrittenIsMadeAgainAndWritingGoesOn) {
    const std::intptr_t writer = StartWriter({folder_.string(), "w", "5", "30000", "0", "300", "100", "0"});
    ASSERT_GT(writer, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vektools::ListBatchFiles(folder_).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The writer may put a file in while the folder is emptied: then once more.
    std::error_code error;
    for (int attempt = 0; attempt < 100 && (error = vektest::RemoveTree(folder_)); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(error) << error.message();
    ASSERT_TRUE(WaitForWriter(writer));

    const std::map<std::string, int> saved = SavedIds(folder_);
    for (const auto& [id, times] : saved) {
        EXPECT_EQ(times, 1) << id << " saved " << times << " times";
    }
    EXPECT_EQ(saved.count("w-29999"), 1u);
    EXPECT_TRUE(vekinspect::InspectFolder(folder_).problems.empty());
}

// Random settings and faults, several processes: every event is accounted for exactly once.
TEST_F(SharedSaveFolder, AccountsForEveryEventWhateverTheSettingsAndFaults) {
    std::uint64_t seed = std::random_device{}();
    if (const std::optional<std::string> given = vektools::GetVariable("VEK_LEDGER_SEED")) {
        seed = std::stoull(*given);
    }
    std::mt19937_64 random(seed);
    const auto pick = [&random](std::uint64_t least, std::uint64_t most) {
        return std::uniform_int_distribution<std::uint64_t>(least, most)(random);
    };
    for (int round = 0; round < 6 && !HasFailure(); ++round) {
        const std::uint64_t roundSeed = pick(0, UINT32_MAX);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) +
                     " (run again with VEK_LEDGER_SEED=" + std::to_string(seed) + ")");
        vektest::RemoveTree(folder_);
        fs::create_directories(folder_);
        // Each value lies within the engine's settings table: one outside it would be refused
        // and the default used, and the round would not run the setting it names. The held-bytes
        // cap starts at the engine's least, 1 MiB.
        vektools::SetVariable("VEKANALYTICS_QUOTA_BYTES", std::to_string(pick(20000, 3000000)));
        vektools::SetVariable("VEKANALYTICS_MAX_HELD_BYTES", std::to_string(pick(1024 * 1024, 8 * 1024 * 1024)));
        vektools::SetVariable("VEKANALYTICS_MAX_DELAY_MS", std::to_string(pick(20, 3000)));
        const Writers writers{static_cast<unsigned>(pick(2, 4)), pick(200, 3000), static_cast<unsigned>(pick(0, 150)),
                              roundSeed};
        SCOPED_TRACE(std::to_string(writers.processes) + " processes of " + std::to_string(writers.eventsEach) +
                     " events, " + std::to_string(writers.faultsPerMille) + " faults per mille");
        ASSERT_TRUE(RunWriters(folder_, writers));
        ExpectLedgerBalances(folder_, writers.processes * writers.eventsEach);
        ExpectNoSettingIgnored(folder_);
    }
}

} // namespace
