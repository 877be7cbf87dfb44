// Counts an earlier process left in a count file, and those of the batch files the quota
// removes, are reported once, whatever instant the process is killed at.

#include "seam_fixture.h"
#include "support/case_name.h"
#include "vekshared/count_file.h"

#include <atomic>
#include <cerrno>
#include <ostream>
#include <regex>
#include <set>

namespace engine_test {
namespace {

// The native file system until it dies: from its dying operation on, every operation fails
// (closing aside, which a killed process's end does for it), as if the process were killed
// there. The operations are logged by name.
class DyingFileSystem final : public analytics_engine::FileSystemWrapper {
public:
    DyingFileSystem() : FileSystemWrapper(analytics_engine::NativeFileSystem()) {}

    // The operation (0-based from now) at which it dies; -1 keeps it alive.
    void DieAt(int operation) {
        std::lock_guard<std::mutex> lock(mutex_);
        dieAt_ = operation;
        seen_ = 0;
        untilRemoval_ = false;
        log_.clear();
    }

    // As DieAt, counting the operations from the first batch file removed on.
    void DieAfterRemoval(int operation) {
        DieAt(operation);
        std::lock_guard<std::mutex> lock(mutex_);
        untilRemoval_ = true;
    }

    std::string Log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }

    int CreateFolders(const fs::path& folder) override {
        return Dead("CreateFolders") ? kIoError : FileSystemWrapper::CreateFolders(folder);
    }
    int CreateLocked(const fs::path& file, FileHandle& handle) override {
        return Dead("CreateLocked") ? kIoError : FileSystemWrapper::CreateLocked(file, handle);
    }
    int OpenUnlocked(const fs::path& file, FileHandle& handle) override {
        return Dead("OpenUnlocked") ? kIoError : FileSystemWrapper::OpenUnlocked(file, handle);
    }
    int Write(FileHandle handle, const char* data, std::size_t size) override {
        return Dead("Write") ? kIoError : FileSystemWrapper::Write(handle, data, size);
    }
    int Read(FileHandle handle, std::string& content, std::size_t most) override {
        return Dead("Read") ? kIoError : FileSystemWrapper::Read(handle, content, most);
    }
    int Sync(FileHandle handle) override { return Dead("Sync") ? kIoError : FileSystemWrapper::Sync(handle); }
    int StartWriteBack(FileHandle handle) override {
        return Dead("StartWriteBack") ? kIoError : FileSystemWrapper::StartWriteBack(handle);
    }
    int Rename(const fs::path& from, const fs::path& to) override {
        return Dead("Rename") ? kIoError : FileSystemWrapper::Rename(from, to);
    }
    int Remove(const fs::path& file) override {
        if (Dead("Remove")) {
            return kIoError;
        }
        const int error = FileSystemWrapper::Remove(file);
        std::lock_guard<std::mutex> lock(mutex_);
        if (error == 0 && untilRemoval_ && file.extension() == ".jsonl") {
            untilRemoval_ = false;
            seen_ = 0;
        }
        return error;
    }
    int SyncFolder(const fs::path& folder) override {
        return Dead("SyncFolder") ? kIoError : FileSystemWrapper::SyncFolder(folder);
    }
    int List(const fs::path& folder, std::vector<FolderEntry>& entries) override {
        return Dead("List") ? kIoError : FileSystemWrapper::List(folder, entries);
    }
    int ReadFirstLine(FileHandle handle, std::string& line, std::size_t most) override {
        return Dead("ReadFirstLine") ? kIoError : FileSystemWrapper::ReadFirstLine(handle, line, most);
    }

private:
    bool Dead(const char* operation) {
        std::lock_guard<std::mutex> lock(mutex_);
        log_ += log_.empty() ? "" : " ";
        log_ += operation;
        return dieAt_ >= 0 && !untilRemoval_ && seen_++ >= dieAt_;
    }

    std::mutex mutex_;
    bool untilRemoval_ = false;
    int dieAt_ = -1;
    int seen_ = 0;
    std::string log_;
};

// The steps of a write that reports a claimed count file.
const char kClaimingWrite[] = "Rename CreateLocked Write StartWriteBack Rename List Remove";

struct KillCase {
    const char* name;
    int diesAt; // the step of kClaimingWrite the process is killed at
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

const KillCase kKills[] = {
    {"before_the_claim_is_marked", 0},    {"before_the_temporary_is_created", 1},
    {"before_the_content_is_written", 2}, {"before_the_write_back_hint", 3},
    {"before_the_rename_into_place", 4},  {"before_the_quota_looks_at_the_folder", 5},
    {"before_the_claim_is_removed", 6},   {"after_the_whole_write", 7},
};

struct BatchCountsSeen {
    std::uint64_t dropped = 0;
    std::uint64_t removed = 0;
};

// An earlier process's count file in the folder, and the engine started on it.
class ClaimedCount : public EngineTest {
protected:
    static constexpr std::uint64_t kDropped = 7;
    static constexpr std::uint64_t kRemoved = 3;

    void SetUp() override {
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(&files_);
        EngineTest::SetUp();
        std::ofstream(folder_ / "vekanalytics-0123456789abcdef0123456789abcdef-dropped-7-removed-3.count")
            << "dropped 7\nremoved 3\n";
        // The new folder is looked at first: the count file is claimed.
        Restart();
        impl_->Flush();
    }

    void TearDown() override {
        files_.DieAt(-1);
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(nullptr);
        EngineTest::TearDown();
    }

    // What the folder reports in all: batch headers and the count files' names.
    BatchCountsSeen Reported() const {
        BatchCountsSeen seen;
        const std::regex countName(R"(.*-dropped-(\d+)-removed-(\d+).*\.count)");
        for (const fs::path& entry : Entries(folder_)) {
            std::smatch match;
            const std::string name = entry.filename().string();
            if (entry.extension() == ".jsonl") {
                const Batch batch = ReadBatch(entry);
                seen.dropped += batch.header.at("dropped").get<std::uint64_t>();
                seen.removed += batch.header.at("removed").get<std::uint64_t>();
            } else if (std::regex_match(name, match, countName)) {
                seen.dropped += std::stoull(match[1].str());
                seen.removed += std::stoull(match[2].str());
            }
        }
        return seen;
    }

    DyingFileSystem files_;
};

TEST_F(ClaimedCount, IsReportedByTheNextBatchInTheseSteps) {
    files_.DieAt(-1);
    Submit(NumberedEvent(0));
    impl_->Flush();

    EXPECT_EQ(files_.Log(), kClaimingWrite);
    const BatchCountsSeen seen = Reported();
    EXPECT_EQ(seen.dropped, kDropped);
    EXPECT_EQ(seen.removed, kRemoved);
    EXPECT_EQ(BatchFileCount(), 1u);
    EXPECT_EQ(OtherFiles(folder_), std::vector<fs::path>{});
}

// The folder taken away with the claim in it: no file counts the claim, so the next batch, in the
// folder made again, reports it.
TEST_F(ClaimedCount, InAFolderTakenAwayIsReportedByTheNextBatch) {
#if defined(_WIN32)
    GTEST_SKIP() << "a folder holding an open file cannot be removed on Windows";
#endif
    fs::remove_all(folder_);
    Submit(NumberedEvent(0));
    impl_->Flush();

    const BatchCountsSeen seen = Reported();
    EXPECT_EQ(seen.dropped, kDropped);
    EXPECT_EQ(seen.removed, kRemoved);
    EXPECT_EQ(BatchFileCount(), 1u);
}

class KilledWhileReporting : public ClaimedCount, public ::testing::WithParamInterface<KillCase> {};

// Killed at a step, then a fresh start in the same folder writes a batch: the counts are
// reported exactly once between the batch headers and the count files.
TEST_P(KilledWhileReporting, TheCountIsReportedOnce) {
    files_.DieAt(GetParam().diesAt);
    Submit(NumberedEvent(0));
    impl_->Flush();
    Container()->UnInitialize();
    files_.DieAt(-1);
    Restart();
    Submit(NumberedEvent(1));
    impl_->Flush();
    Container()->UnInitialize();

    const BatchCountsSeen seen = Reported();
    EXPECT_EQ(seen.dropped, kDropped);
    EXPECT_EQ(seen.removed, kRemoved);
    const std::vector<std::int64_t> numbers = NumbersIn(Batches());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 1), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 0), numbers.end());
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledWhileReporting, ::testing::ValuesIn(kKills), vektest::CaseName());

// A save folder's events and counts.
struct FolderReading {
    std::vector<std::int64_t> saved;
    BatchCountsSeen counts;
};

// A quota of one byte: each batch file written removes the one before, whose counts the next
// batch reports.
class KilledAfterTheQuotaRemoves : public EngineTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(&files_);
        EngineTest::SetUp();
        SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", "1");
    }

    void TearDown() override {
        files_.DieAt(-1);
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(nullptr);
        EngineTest::TearDown();
    }

    // What folder holds as a reader sees it: the batch files' events and headers, and the count
    // files no batch there reports.
    static FolderReading ReadFolder(const fs::path& folder) {
        FolderReading reading;
        std::set<std::string> batchIds;
        for (const fs::path& entry : Entries(folder)) {
            if (entry.extension() == ".jsonl") {
                const Batch batch = ReadBatch(entry);
                batchIds.insert(batch.header.at("batchId").get<std::string>());
                reading.counts.dropped += batch.header.at("dropped").get<std::uint64_t>();
                reading.counts.removed += batch.header.at("removed").get<std::uint64_t>();
                const std::vector<std::int64_t> numbers = NumbersIn({batch});
                reading.saved.insert(reading.saved.end(), numbers.begin(), numbers.end());
            }
        }
        for (const fs::path& entry : Entries(folder)) {
            const std::string name = entry.filename().string();
            std::uint64_t dropped = 0;
            std::uint64_t removed = 0;
            if (!vekshared::IsReportedClaim(name, batchIds) && vekshared::ParseCountFileName(name, dropped, removed)) {
                reading.counts.dropped += dropped;
                reading.counts.removed += removed;
            }
        }
        return reading;
    }

    DyingFileSystem files_;
};

// Killed at the given operation after the quota's first removal: the folder counts each event
// that reached a batch file once, saved or removed. (A start in the same process would find the
// killed run's memory, so the folder is read as it is left.)
TEST_P(KilledAfterTheQuotaRemoves, EachRemovedEventIsCountedOnce) {
    constexpr std::int64_t kPerRound = 10;
    files_.DieAfterRemoval(GetParam());
    Restart();
    std::int64_t next = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            Submit(NumberedEvent(next++));
        }
        impl_->Flush();
    }
    Container()->UnInitialize();
    files_.DieAt(-1);

    const FolderReading reading = ReadFolder(folder_);
    const std::vector<std::int64_t>& saved = reading.saved;
    EXPECT_EQ(std::set<std::int64_t>(saved.begin(), saved.end()).size(), saved.size()) << "an event saved twice";
    // The third round's file is the newest, never removed: its events reached the folder when it
    // is there, and otherwise went with the killed process's memory.
    const bool thirdThere = std::find(saved.begin(), saved.end(), 2 * kPerRound) != saved.end();
    const std::uint64_t reached = static_cast<std::uint64_t>((thirdThere ? 3 : 2) * kPerRound);
    EXPECT_EQ(saved.size() + reading.counts.removed, reached);
    EXPECT_EQ(reading.counts.dropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Operations, KilledAfterTheQuotaRemoves, ::testing::Range(0, 16),
                         [](const ::testing::TestParamInfo<int>& step) {
                             return "killed_at_operation_" + std::to_string(step.param);
                         });

} // namespace
} // namespace engine_test
