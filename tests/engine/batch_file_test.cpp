#include "seam_fixture.h"

#include "support/case_name.h"

#include <chrono>
#include <ostream>
#include <regex>
#include <set>
#include <thread>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace engine_test {
namespace {

TEST_F(EngineTest, HeaderThenOneLinePerEventInOrder) {
    impl_->SetAppInfo("client", "2.1", "site A");
    for (std::int64_t i = 0; i < 3; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    EXPECT_EQ(HeldCount(), 0u);

    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    const std::string batchId = batches[0].header.value("batchId", "");
    EXPECT_TRUE(std::regex_match(batchId, std::regex("[0-9a-f]{32}"))) << batchId;
    const nlohmann::ordered_json expected = {{"format", 2},
                                             {"engine", VEK_ENGINE_VERSION},
                                             {"appInfo", {{"info1", "client"}, {"info2", "2.1"}, {"info3", "site A"}}},
                                             {"batchId", batchId},
                                             {"dropped", 0},
                                             {"removed", 0},
                                             {"events", 3}};
    EXPECT_EQ(batches[0].header, expected);
    EXPECT_EQ(NumbersIn(batches), Range(0, 3));
}

// The settings are read once at a start and reported by its first batch: what differs from the
// defaults, what was ignored (also said on standard error), and nothing in the batches after.
TEST_F(EngineTest, FirstHeaderAfterAStartListsTheSettingsItRead) {
    SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", "200000");
    SetEngineSetting("VEKANALYTICS_SYNC_EACH_FILE", "ON");
    SetEngineSetting("VEKANALYTICS_MAX_DELAY_MS", "5s");
    ::testing::internal::CaptureStderr();
    Restart();
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Changed after the start: read once, so not seen until the next one.
    SetEngineSetting("VEKANALYTICS_DEBUG", "on");
    for (int send = 0; send < 2; ++send) {
        Submit(NumberedEvent(send));
        impl_->Flush();
    }
    EXPECT_EQ(said,
              "VekAnalytics engine: VEKANALYTICS_MAX_DELAY_MS=\"5s\" carries a unit; the value is a plain number of "
              "milliseconds (1 to 86400000 milliseconds); using the default, 10000 milliseconds\n");
    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].header.at("settings"),
              nlohmann::ordered_json({{"VEKANALYTICS_QUOTA_BYTES", 200000}, {"VEKANALYTICS_SYNC_EACH_FILE", true}}));
    EXPECT_EQ(batches[0].header.at("ignored"), nlohmann::ordered_json({{"VEKANALYTICS_MAX_DELAY_MS", "5s"}}));
    EXPECT_FALSE(batches[1].header.contains("settings"));
    EXPECT_FALSE(batches[1].header.contains("ignored"));
}

TEST_F(EngineTest, NothingHeldWritesNothing) {
    impl_->Flush();
    Container()->Flush();
    {
        std::lock_guard<std::mutex> lock(*impl_->dataMutex);
        impl_->SendDataInternal();
    }
    EXPECT_TRUE(Entries(folder_).empty());
}

TEST_F(EngineTest, SendHandsTheHeldEventsToTheWriterWithoutAFlush) {
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    EXPECT_EQ(HeldCount(), 0u);
    EXPECT_TRUE(WaitFor([this] { return BatchFileCount() == 1; }));
    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(NumbersIn(batches), Range(0, 300));
}

TEST_F(EngineTest, BatchIdsDifferFromBatchToBatch) {
    std::set<std::string> ids;
    constexpr int kBatches = 200;
    for (std::int64_t i = 0; i < kBatches; ++i) {
        Submit(NumberedEvent(i));
        impl_->Flush();
    }
    for (const Batch& batch : Batches()) {
        const std::string id = batch.header.at("batchId").get<std::string>();
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kBatches));
}

TEST_F(EngineTest, BackslashesInTheSavePathSeparateFolders) {
    const fs::path nested = folder_ / "a" / "b";
    fs::create_directories(nested);
    std::wstring path = SavePath(folder_);
    path += L"a\\b\\";
    impl_->SetAnalyticsSavePath(path);
    Submit(NumberedEvent(7));
    impl_->Flush();
    const std::vector<Batch> batches = BatchesIn(nested);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(NumbersIn(batches), std::vector<std::int64_t>{7});
}

struct FailingFolder {
    const char* name;
    // Makes the save path unusable, under root; returns it.
    std::wstring (*make)(const fs::path& root, const fs::path& folder);
};

const FailingFolder kFailingFolders[] = {
    {"no save path", [](const fs::path&, const fs::path&) { return std::wstring(); }},
    {"path names a file",
     [](const fs::path& root, const fs::path&) {
         std::ofstream(root / "plain-file") << "x";
         return SavePath(root / "plain-file");
     }},
#if !defined(_WIN32)
    {"read-only folder",
     [](const fs::path&, const fs::path& folder) {
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         return SavePath(folder);
     }},
#endif
};

TEST_F(EngineTest, FailedWritesKeepTheEventsUntilAWriteSucceeds) {
    for (const FailingFolder& failing : kFailingFolders) {
        SCOPED_TRACE(failing.name);
#if !defined(_WIN32)
        // Permission bits do not stop root.
        if (std::string(failing.name) == "read-only folder" && geteuid() == 0) {
            continue;
        }
#endif
        impl_->SetAnalyticsSavePath(failing.make(root_, folder_));
        const std::vector<fs::path> rootBefore = Entries(root_);
        for (std::int64_t i = 0; i < 4; ++i) {
            Submit(NumberedEvent(i));
        }
        impl_->Flush();
        Container()->Flush();
        EXPECT_TRUE(Entries(folder_).empty());
        EXPECT_EQ(Entries(root_), rootBefore);

        fs::permissions(folder_, fs::perms::owner_all);
        impl_->SetAnalyticsSavePath(SavePath(folder_));
        Submit(NumberedEvent(4));
        impl_->Flush();
        EXPECT_EQ(HeldCount(), 0u);
        const std::vector<Batch> batches = Batches();
        EXPECT_EQ(NumbersIn(batches), Range(0, 5));
        EXPECT_EQ(SumOf(batches, "dropped"), 0u);
        for (const Batch& batch : batches) {
            fs::remove(folder_ / batch.name);
        }
        fs::remove(root_ / "plain-file");
    }
}

#if !defined(_WIN32)
// A write that fails halfway (here: a file size limit, as a full disk would) leaves no file.
TEST_F(EngineTest, WriteFailingHalfwayLeavesNoFile) {
    for (std::int64_t i = 0; i < 50; ++i) {
        Submit(NumberedEvent(i));
    }
    {
        FileSizeLimit limit(256);
        impl_->Flush();
    }

    EXPECT_TRUE(Entries(folder_).empty());
    impl_->Flush();
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 50));
}
#endif

TEST_F(EngineTest, FlushAlwaysRetries) {
    // A file where the folder should be: every write fails until it goes.
    const fs::path later = root_ / "later";
    std::ofstream(later) << "x";
    impl_->SetAnalyticsSavePath(SavePath(later));
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    fs::remove(later);
    fs::create_directories(later);
    impl_->Flush();
    EXPECT_EQ(NumbersIn(BatchesIn(later)), Range(0, 300));
}

struct VanishedFolder {
    const char* name;
    int levelsRemoved; // how many levels above the save folder go too
};

void PrintTo(const VanishedFolder& c, std::ostream* out) { *out << c.name; }

const VanishedFolder kVanishedFolders[] = {
    {"save_folder", 0},
    {"with_two_levels_above", 2},
};

class FolderRecreated : public EngineTest, public ::testing::WithParamInterface<VanishedFolder> {};

TEST_P(FolderRecreated, BeforeTheNextWrite) {
    const fs::path nested = folder_ / "a" / "b";
    fs::create_directories(nested);
    impl_->SetAnalyticsSavePath(SavePath(nested));
    Submit(NumberedEvent(0));
    impl_->Flush();
    fs::path gone = nested;
    for (int level = 0; level < GetParam().levelsRemoved; ++level) {
        gone = gone.parent_path();
    }
    fs::remove_all(gone);
    Submit(NumberedEvent(1));
    impl_->Flush();
    EXPECT_EQ(NumbersIn(BatchesIn(nested)), std::vector<std::int64_t>{1});
    EXPECT_EQ(SumOf(BatchesIn(nested), "dropped"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Vanished, FolderRecreated, ::testing::ValuesIn(kVanishedFolders), vektest::CaseName());

TEST_F(EngineTest, UnwrittenEventsAreCappedAndTheDroppedCounted) {
    const fs::path blocked = root_ / "plain-file";
    std::ofstream(blocked) << "x";
    impl_->SetAnalyticsSavePath(SavePath(blocked));
    constexpr std::int64_t kCap = 10000;
    constexpr std::int64_t kRecorded = kCap + 500;
    for (std::int64_t i = 0; i < kRecorded; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();

    impl_->SetAnalyticsSavePath(SavePath(folder_));
    impl_->Flush();
    std::vector<Batch> batches = Batches();
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches[0].header.at("dropped").get<std::int64_t>(), kRecorded - kCap);
    EXPECT_EQ(SumOf(batches, "dropped"), static_cast<std::uint64_t>(kRecorded - kCap));
    EXPECT_EQ(NumbersIn(batches), Range(kRecorded - kCap, kRecorded));
    // After a failure the backlog goes out in pieces that fit where little space is free.
    for (const Batch& batch : batches) {
        EXPECT_LE(batch.events.size(), 300u) << batch.name;
    }

    for (const Batch& batch : batches) {
        fs::remove(folder_ / batch.name);
    }
    Submit(NumberedEvent(1));
    impl_->Flush();
    batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].header.at("dropped"), 0);
}

TEST_F(EngineTest, SecondInitializeKeepsWhatIsHeld) {
    Submit(NumberedEvent(1));
    Container()->Initialize();
    EXPECT_EQ(Container()->GetImpl(), impl_);
    EXPECT_EQ(HeldCount(), 1u);
}

TEST_F(EngineTest, UnInitializeFlushesAndLeavesTheObjectUsable) {
    Submit(NumberedEvent(1));
    AnalyticsImpl* fetchedBefore = Container()->GetImpl();
    Container()->UnInitialize();
    EXPECT_EQ(Container()->GetImpl(), nullptr);
    EXPECT_EQ(NumbersIn(Batches()), std::vector<std::int64_t>{1});

    // A thread that fetched the object just before the stop still finds it alive.
    {
        std::lock_guard<std::mutex> lock(*fetchedBefore->dataMutex);
        fetchedBefore->GetUserDataNode()->append(NumberedEvent(2));
    }
    Container()->Flush(); // stopped: nothing to flush through
    EXPECT_EQ(Batches().size(), 1u);

    Container()->Initialize();
    EXPECT_EQ(Container()->GetImpl(), fetchedBefore);
    Container()->Flush();
    EXPECT_EQ(NumbersIn(Batches()), (std::vector<std::int64_t>{1, 2}));
}

enum class Action { Fail, RemoveFolder, Delay };

struct FaultCase {
    const char* name;
    Operation operation;
    int first; // the first attempt of the operation that is hit (0-based)
    int times; // how many attempts in a row
    Action action;
    int error;
    bool halfway;
    bool syncEachFile; // VEKANALYTICS_SYNC_EACH_FILE=1
    // How many more temporaries are created than batch files kept: one per write the fault
    // fails (its batch is written again), one per create that finds the folder gone.
    int createsRetried;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

const FaultCase kFaults[] = {
    {"disk_full_at_the_third_write", Operation::Write, 2, 3, Action::Fail, kNoSpace, true, false, 3},
    {"io_error_at_a_write", Operation::Write, 1, 2, Action::Fail, kIoError, false, false, 2},
    {"failing_rename", Operation::Rename, 1, 2, Action::Fail, kIoError, false, false, 2},
    {"name_taken_by_another_writer", Operation::Rename, 0, 3, Action::Fail, kTaken, false, false, 0},
    {"failing_fsync", Operation::Sync, 0, 1, Action::Fail, kIoError, false, true, 1},
    {"slow_fsync", Operation::Sync, 0, 1000, Action::Delay, 0, false, true, 0},
    {"failing_folder_sync", Operation::SyncFolder, 0, 1, Action::Fail, kIoError, false, true, 0},
    {"failing_write_back_hint", Operation::StartWriteBack, 0, 1000, Action::Fail, kIoError, false, false, 0},
    {"folder_removed_between_writes", Operation::CreateLocked, 2, 1, Action::RemoveFolder, 0, false, false, 1},
    {"folder_read_only_between_writes", Operation::CreateLocked, 1, 3, Action::Fail, kDenied, false, false, 3},
};

class Fault : public SeamTest, public ::testing::WithParamInterface<FaultCase> {};

// Each fault comes and goes while batches are written: once it is gone, every event is saved
// exactly once and in order, none counted as dropped, and no temporary is left; a write the
// fault failed was written again, not kept.
TEST_P(Fault, LosesNothingBelowTheCaps) {
    const FaultCase& c = GetParam();
    if (c.syncEachFile) {
        SetEngineSetting("VEKANALYTICS_SYNC_EACH_FILE", "1");
        Restart();
    }
    files_.failHalfway = c.halfway;
    const fs::path folder = folder_;
    // The folder is taken away whole, its batches kept aside to be counted.
    const fs::path aside = root_ / "taken-away";
    files_.before = [c, folder, aside](Operation operation, int count) {
        if (operation != c.operation || count < c.first || count >= c.first + c.times) {
            return 0;
        }
        switch (c.action) {
        case Action::Fail:
            return c.error;
        case Action::RemoveFolder:
            fs::rename(folder, aside);
            return 0;
        case Action::Delay:
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 0;
        }
        return 0;
    };
    constexpr std::int64_t kRounds = 8;
    for (std::int64_t round = 0; round < kRounds; ++round) {
        for (std::int64_t i = 0; i < 300; ++i) {
            Submit(NumberedEvent(round * 300 + i));
        }
        impl_->Flush();
    }
    EXPECT_GT(files_.Attempts(c.operation), c.first) << "the fault was never reached";
    files_.before = nullptr;
    impl_->Flush();

    std::vector<Batch> batches = fs::exists(aside) ? BatchesIn(aside) : std::vector<Batch>();
    for (Batch& batch : Batches()) {
        batches.push_back(std::move(batch));
    }
    EXPECT_EQ(NumbersIn(batches), Range(0, kRounds * 300));
    EXPECT_EQ(SumOf(batches, "dropped"), 0u);
    EXPECT_TRUE(OtherFiles(folder_).empty());
    EXPECT_EQ(static_cast<std::size_t>(files_.Attempts(Operation::CreateLocked)),
              batches.size() + static_cast<std::size_t>(c.createsRetried));
}

INSTANTIATE_TEST_SUITE_P(Faults, Fault, ::testing::ValuesIn(kFaults), vektest::CaseName());

struct SyncSettingCase {
    const char* name;
    const char* value; // VEKANALYTICS_SYNC_EACH_FILE, or null for unset
    bool syncs;
};

void PrintTo(const SyncSettingCase& c, std::ostream* out) { *out << c.name; }

const SyncSettingCase kSyncSettings[] = {
    {"unset", nullptr, false},
    {"empty", "", false},
    {"zero", "0", false},
    {"one", "1", true},
    {"yes", "yes", false},
    {"true", "true", true},
    {"one_with_blank", " 1", false},
    {"two", "2", false},
    {"on_in_any_case", "On", true},
    {"off", "off", false},
};

class SyncSetting : public SeamTest, public ::testing::WithParamInterface<SyncSettingCase> {};

// By default a batch file is only asked to go out to the disk, without waiting for it; with
// VEKANALYTICS_SYNC_EACH_FILE=1 each is synced before its rename and the folder after it.
TEST_P(SyncSetting, DecidesWhetherEachFileIsSynced) {
    const SyncSettingCase& c = GetParam();
    if (c.value != nullptr) {
        SetEngineSetting("VEKANALYTICS_SYNC_EACH_FILE", c.value);
    }
    Restart();
    for (std::int64_t i = 0; i < 600; ++i) {
        Submit(NumberedEvent(i));
        if (i % 300 == 299) {
            impl_->Flush();
        }
    }
    const std::string perFile =
        c.syncs ? "CreateLocked Write Sync Rename SyncFolder" : "CreateLocked Write StartWriteBack Rename";

    EXPECT_EQ(files_.Log(), perFile + " " + perFile);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 600));
}

INSTANTIATE_TEST_SUITE_P(Settings, SyncSetting, ::testing::ValuesIn(kSyncSettings), vektest::CaseName());

} // namespace
} // namespace engine_test

#if !defined(_WIN32)
namespace {

// Set in a forked child, whose leak check would take the memory of its parent's threads, which
// it does not have, for leaks.
bool g_forkedChild = false;

} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_is_turned_off() { return g_forkedChild ? 1 : 0; }
#endif

namespace engine_test {
namespace {

// A child forked from the client has no writer: its Flush and UnInitialize return at once, and
// it neither writes nor counts its parent's events, or its own, however it ends.
TEST_F(EngineTest, AForkedChildLeavesTheParentsEventsAlone) {
    for (std::int64_t i = 0; i < 5; ++i) {
        Submit(NumberedEvent(i));
    }
    const pid_t child = fork();
    if (child == 0) {
        g_forkedChild = true;
        // A hang ends the child with SIGALRM.
        alarm(10);
        impl_->Flush();
        for (std::int64_t i = 100; i < 500; ++i) {
            Submit(NumberedEvent(i));
        }
        Container()->Flush();
        Container()->UnInitialize();
        std::exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    const std::vector<fs::path> afterChild = Entries(folder_);
    impl_->Flush();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_TRUE(afterChild.empty());
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 5));
}

} // namespace
} // namespace engine_test
#endif
