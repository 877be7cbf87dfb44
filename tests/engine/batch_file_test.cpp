// One batch file on disk: a write that fails leaves no file, a folder that vanished is made
// again, a fault at each file operation loses nothing, a temporary that cannot be removed is not
// saved again at the next start, and which operations each file gets with and without
// VEKANALYTICS_SYNC_EACH_FILE.

#include "seam_fixture.h"

#include "support/case_name.h"

#include <chrono>
#include <ostream>
#include <thread>

namespace engine_test {
namespace {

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
    // Each step moves one folder up from a/b: zero steps remove b alone, two remove the save
    // folder with everything in it. The root stays in both cases.
    for (int level = 0; level < GetParam().levelsRemoved; ++level) {
        gone = gone.parent_path();
    }
    fs::remove_all(gone);
    Submit(NumberedEvent(1));
    impl_->Flush();
    // Event 0 was written, but its file went with the folder, so event 1 is the one expected and
    // the engine must have rebuilt the whole path for it.
    EXPECT_EQ(NumbersIn(BatchesIn(nested)), std::vector<std::int64_t>{1});
    EXPECT_EQ(SumOf(BatchesIn(nested), "dropped"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Vanished, FolderRecreated, ::testing::ValuesIn(kVanishedFolders), vektest::CaseName());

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

struct UnremovableCase {
    const char* name;
    bool syncEachFile; // VEKANALYTICS_SYNC_EACH_FILE=1
};

void PrintTo(const UnremovableCase& c, std::ostream* out) { *out << c.name; }

const UnremovableCase kUnremovables[] = {
    {"hinted", false},
    {"synced_each_file", true},
};

class UnremovableTemporary : public SeamTest, public ::testing::WithParamInterface<UnremovableCase> {};

// A rename that fails, and then the removal of its temporary (a read-only folder, a file another
// program holds): the batch is written anew, and a fresh start in the same folder does not
// finish the temporary left behind as a second copy of its events.
TEST_P(UnremovableTemporary, IsNotFinishedAtTheNextStart) {
    if (GetParam().syncEachFile) {
        SetEngineSetting("VEKANALYTICS_SYNC_EACH_FILE", "1");
        Restart();
    }
    files_.before = [](Operation operation, int count) {
        return (operation == Operation::Rename || operation == Operation::Remove) && count == 0 ? kDenied : 0;
    };
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    ASSERT_GE(files_.Attempts(Operation::Remove), 1) << "the removal was never reached";
    files_.before = nullptr;
    impl_->Flush();
    Restart();
    impl_->Flush();

    const std::vector<Batch> batches = Batches();
    EXPECT_EQ(NumbersIn(batches), Range(0, 300));
    EXPECT_EQ(SumOf(batches, "dropped"), 0u);
    EXPECT_TRUE(OtherFiles(folder_).empty());
}

INSTANTIATE_TEST_SUITE_P(Unremovable, UnremovableTemporary, ::testing::ValuesIn(kUnremovables), vektest::CaseName());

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
