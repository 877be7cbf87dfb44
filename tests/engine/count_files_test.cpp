// Counts an earlier process left in a count file, and those of the batch files the quota
// removes, are reported once, whatever instant the process is killed at.

#include "folder_report.h"
#include "seam_fixture.h"
#include "support/case_name.h"
#include "vekshared/count_file.h"

#include <atomic>
#include <cerrno>
#include <functional>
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
        from_.clear();
        log_.clear();
    }

    // As DieAt, counting the operations from the opening of file on (that opening is 0).
    void DieAt(int operation, const fs::path& file) {
        DieAt(operation);
        std::lock_guard<std::mutex> lock(mutex_);
        from_ = file;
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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!from_.empty() && file == from_) {
                from_.clear();
                seen_ = 0;
            }
        }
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
    int Remove(const fs::path& file) override { return Dead("Remove") ? kIoError : FileSystemWrapper::Remove(file); }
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
        return dieAt_ >= 0 && from_.empty() && seen_++ >= dieAt_;
    }

    std::mutex mutex_;
    fs::path from_;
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

// A save folder's events and counts, as the engine's claim rule and as the inspector read them.
struct FolderReading {
    std::vector<std::int64_t> saved;
    BatchCountsSeen counts;
    std::uint64_t inspectedEvents = 0;
    BatchCountsSeen inspected;
};

// The batch files' events and headers, and the count files that no batch there reports.
FolderReading ReadFolder(const fs::path& folder) {
    FolderReading reading;
    std::set<std::string> batchIds;
    for (const fs::path& entry : Entries(folder)) {
        if (entry.extension() == ".jsonl") {
            const Batch batch = ReadBatch(entry);
            batchIds.insert(batch.header.at("batchId").get<std::string>());
            reading.counts.dropped += batch.header.at("dropped").get<std::uint64_t>();
            reading.counts.removed += batch.header.at("removed").get<std::uint64_t>();
            for (const nlohmann::ordered_json& event : batch.events) {
                reading.saved.push_back(event.at("n").get<std::int64_t>());
            }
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
    const vekinspect::Report report = vekinspect::InspectFolder(folder);
    reading.inspectedEvents = report.events;
    reading.inspected.dropped = report.dropped;
    reading.inspected.removed = report.removed;
    return reading;
}

// Both readings agree, and count dropped and removed events.
void ExpectCounts(const FolderReading& reading, std::uint64_t dropped, std::uint64_t removed) {
    EXPECT_EQ(reading.counts.dropped, dropped);
    EXPECT_EQ(reading.counts.removed, removed);
    EXPECT_EQ(reading.inspected.dropped, dropped);
    EXPECT_EQ(reading.inspected.removed, removed);
    EXPECT_EQ(reading.inspectedEvents, reading.saved.size());
}

bool Holds(const std::vector<std::int64_t>& numbers, std::int64_t number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// The native file system, calling a hook before it opens a file.
class WatchedOpens final : public analytics_engine::FileSystemWrapper {
public:
    WatchedOpens() : FileSystemWrapper(analytics_engine::NativeFileSystem()) {}

    std::function<void(const fs::path&)> beforeOpen;

    int OpenUnlocked(const fs::path& file, FileHandle& handle) override {
        if (beforeOpen) {
            beforeOpen(file);
        }
        return FileSystemWrapper::OpenUnlocked(file, handle);
    }
};

// When the other process lets the batch go: another start finishing its temporary places it as
// this start opens the claim, or once this start has claimed what it claims; or a shipper holds
// the batch, already in place, while this start looks.
enum class Release { PlacedAsTheClaimIsOpened, PlacedAfterTheStart, ShippedDuringTheStart };

struct RaceCase {
    const char* name;
    Release release;
};

void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

const RaceCase kRaces[] = {
    {"placed_as_the_claim_is_opened", Release::PlacedAsTheClaimIsOpened},
    {"placed_after_the_start", Release::PlacedAfterTheStart},
    {"shipped_during_the_start", Release::ShippedDuringTheStart},
};

// A killed writer left a claim marked for its batch, and the batch, which another process holds
// while this one starts: the counts go in that batch's header or this start's, never both.
class StartingBesideAnother : public EngineTest, public ::testing::WithParamInterface<RaceCase> {
protected:
    static constexpr std::uint64_t kDropped = 7;
    static constexpr std::uint64_t kRemoved = 3;
    static constexpr char kItsId[] = "00000000000000000000000000c1a1a1";

    void SetUp() override {
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(&files_);
        EngineTest::SetUp();
        Container()->UnInitialize();
        batch_ = folder_ / "20200101T000000000Z-4242-0000000001.jsonl";
        temporary_ = fs::path(batch_.string() + "." + kItsId + ".tmp");
        claim_ = folder_ / ("vekanalytics-0123456789abcdef0123456789abcdef-dropped-" + std::to_string(kDropped) +
                            "-removed-" + std::to_string(kRemoved) + "-in-" + kItsId + ".count");
        held_ = GetParam().release == Release::ShippedDuringTheStart ? batch_ : temporary_;
        std::ofstream(held_, std::ios::binary)
            << R"({"format":2,"engine":"1.0.0","appInfo":{"info1":"","info2":"","info3":""},"batchId":")" << kItsId
            << R"(","dropped":)" << kDropped << R"(,"removed":)" << kRemoved << R"(,"events":1})"
            << "\n"
            << R"({"action":"test","n":100})"
            << "\n";
        std::ofstream(claim_) << vekshared::CountFileText(kDropped, kRemoved);
        ASSERT_EQ(analytics_engine::NativeFileSystem().OpenUnlocked(held_, othersHold_), 0);
    }

    void TearDown() override {
        files_.beforeOpen = nullptr;
        Container()->UnInitialize();
        LetGo();
        analytics_engine::InstallFileSystem(nullptr);
        EngineTest::TearDown();
    }

    // The other process lets the file go, once: a temporary renamed into place.
    void LetGo() {
        if (othersHold_ != 0) {
            analytics_engine::NativeFileSystem().Close(othersHold_);
            othersHold_ = 0;
            if (held_ == temporary_) {
                EXPECT_EQ(analytics_engine::NativeFileSystem().Rename(temporary_, batch_), 0);
            }
        }
    }

    WatchedOpens files_;
    fs::path batch_;
    fs::path temporary_;
    fs::path claim_;
    fs::path held_;
    FileHandle othersHold_ = 0;
};

TEST_P(StartingBesideAnother, ReportsTheCountsOnce) {
    if (GetParam().release == Release::PlacedAsTheClaimIsOpened) {
        files_.beforeOpen = [this](const fs::path& file) {
            if (file == claim_) {
                LetGo();
            }
        };
    }
    Restart();
    Submit(NumberedEvent(0));
    impl_->Flush();
    files_.beforeOpen = nullptr;
    LetGo();
    Submit(NumberedEvent(1));
    impl_->Flush();

    ASSERT_TRUE(fs::exists(batch_));
    ExpectCounts(ReadFolder(folder_), kDropped, kRemoved);
    // A later start finds the batch in place, and the claim goes.
    Restart();
    impl_->Flush();
    EXPECT_FALSE(fs::exists(claim_));
    const FolderReading reading = ReadFolder(folder_);
    EXPECT_EQ(std::set<std::int64_t>(reading.saved.begin(), reading.saved.end()), (std::set<std::int64_t>{0, 1, 100}));
    ExpectCounts(reading, kDropped, kRemoved);
}

INSTANTIATE_TEST_SUITE_P(Races, StartingBesideAnother, ::testing::ValuesIn(kRaces), vektest::CaseName());

// The engine with a quota of quotaBytes, through a file system of type Files.
template <class Files>
class QuotaOn : public EngineTest {
protected:
    void StartWithQuota(const char* quotaBytes) {
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(&files_);
        EngineTest::SetUp();
        SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", quotaBytes);
        Restart();
    }

    void TearDown() override {
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(nullptr);
        EngineTest::TearDown();
    }

    void Write(std::int64_t from, std::int64_t to) {
        for (std::int64_t n = from; n < to; ++n) {
            Submit(NumberedEvent(n));
        }
        impl_->Flush();
    }

    Files files_;
};

// The file system that dies when told.
class QuotaRemoval : public QuotaOn<DyingFileSystem> {
protected:
    void TearDown() override {
        files_.DieAt(-1);
        QuotaOn::TearDown();
    }
};

// A quota of one byte: each batch file written removes the one before, whose counts the next
// batch reports.
class KilledAfterTheQuotaRemoves : public QuotaRemoval, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { StartWithQuota("1"); }
};

// Killed at the given operation from the quota's opening of the first file it removes: the
// folder counts each event that reached a batch file once, saved or removed. (A start in the
// same process would find the killed run's memory, so the folder is read as it is left.)
TEST_P(KilledAfterTheQuotaRemoves, EachRemovedEventIsCountedOnce) {
    constexpr std::int64_t kPerRound = 10;
    Write(0, kPerRound);
    ASSERT_EQ(BatchFileCount(), 1u);
    files_.DieAt(GetParam(), Entries(folder_).front());
    Write(kPerRound, 2 * kPerRound);
    Write(2 * kPerRound, 3 * kPerRound);
    Container()->UnInitialize();
    files_.DieAt(-1);

    const FolderReading reading = ReadFolder(folder_);
    const std::vector<std::int64_t>& saved = reading.saved;
    EXPECT_EQ(std::set<std::int64_t>(saved.begin(), saved.end()).size(), saved.size()) << "an event saved twice";
    // The second round's file was in place before the kill. The third round's file is the newest,
    // never removed: its events reached the folder when it is there, and otherwise went with the
    // killed process's memory.
    const std::uint64_t reached = (Holds(saved, 2 * kPerRound) ? 3 : 2) * kPerRound;
    ExpectCounts(reading, 0, reached - saved.size());
}

INSTANTIATE_TEST_SUITE_P(Operations, KilledAfterTheQuotaRemoves, ::testing::Range(0, 26),
                         [](const ::testing::TestParamInfo<int>& step) {
                             return "killed_at_operation_" + std::to_string(step.param);
                         });

// The native file system, with no new count file while refused (a folder with no room for one
// more entry): the quota cannot carry a file's counts before removing it.
class NoNewCountFiles final : public analytics_engine::FileSystemWrapper {
public:
    NoNewCountFiles() : FileSystemWrapper(analytics_engine::NativeFileSystem()) {}

    std::atomic<bool> refused{false};

    int CreateLocked(const fs::path& file, FileHandle& handle) override {
        if (refused && file.extension() == ".count") {
            return kNoSpace;
        }
        return FileSystemWrapper::CreateLocked(file, handle);
    }
};

class QuotaWithoutCountFiles : public QuotaOn<NoNewCountFiles> {
protected:
    void SetUp() override { StartWithQuota("1"); }
};

// A batch file whose counts cannot be carried stays: removed, its events would be counted in the
// process's memory alone until the next batch, and lost with a kill before it.
TEST_F(QuotaWithoutCountFiles, KeepsTheFileUntilItsCountsCanBeCarried) {
    Write(0, 10);
    files_.refused = true;
    Write(10, 20);
    {
        SCOPED_TRACE("the folder as a kill now would leave it");
        const FolderReading reading = ReadFolder(folder_);
        EXPECT_EQ(reading.saved, Range(0, 20));
        ExpectCounts(reading, 0, 0);
    }
    files_.refused = false;
    Write(20, 30);
    Container()->UnInitialize();
    SCOPED_TRACE("after a write with count files allowed again");
    const FolderReading reading = ReadFolder(folder_);
    EXPECT_TRUE(Holds(reading.saved, 29));
    EXPECT_FALSE(Holds(reading.saved, 0));
    ExpectCounts(reading, 0, 30 - reading.saved.size());
}

// Application strings longer than a header can hold: the quota still reads each file it removes,
// and counts its events.
TEST_F(QuotaRemoval, CountsTheEventsOfFilesWithTheLongestApplicationStrings) {
    StartWithQuota("1");
    const std::string longest(2 * vekshared::kMostHeaderBytes, 'a');
    impl_->SetAppInfo(longest, longest, longest);
    Write(0, 10);
    Write(10, 20);
    Write(20, 30);
    Container()->UnInitialize();

    const FolderReading reading = ReadFolder(folder_);
    EXPECT_TRUE(Holds(reading.saved, 29));
    EXPECT_FALSE(Holds(reading.saved, 0));
    ExpectCounts(reading, 0, 30 - reading.saved.size());
}

// Another process's batch file, large and oldest, whose header reports a claimed count file
// still in the folder (its writer ended before removing it): the quota removes that batch, and
// neither the claim nor the counts it carries may count twice.
class KilledWhileTheQuotaRemovesAReportingBatch : public QuotaRemoval, public ::testing::WithParamInterface<int> {
protected:
    static constexpr std::uint64_t kDropped = 5;
    static constexpr std::uint64_t kRemoved = 2;
    static constexpr std::int64_t kItsEvent = 100;
    static constexpr char kItsId[] = "00000000000000000000000000c1a1a1";

    void SetUp() override {
        StartWithQuota("4000");
        Write(0, 1);
        other_ = folder_ / "20200101T000000000Z-4242-0000000001.jsonl";
        std::ofstream(other_, std::ios::binary)
            << R"({"format":2,"engine":"1.0.0","appInfo":{"info1":"","info2":"","info3":""},"batchId":")" << kItsId
            << R"(","dropped":)" << kDropped << R"(,"removed":)" << kRemoved << R"(,"events":1})"
            << "\n"
            << R"({"action":"test","n":)" << kItsEvent << R"(,"pad":")" << std::string(4000, 'x') << "\"}\n";
        std::ofstream(folder_ / ("vekanalytics-0123456789abcdef0123456789abcdef-dropped-" + std::to_string(kDropped) +
                                 "-removed-" + std::to_string(kRemoved) + "-in-" + kItsId + ".count"))
            << vekshared::CountFileText(kDropped, kRemoved);
    }

    // Its counts and its event, counted once: saved with it, or removed.
    void ExpectItsCountsOnce() {
        const FolderReading reading = ReadFolder(folder_);
        const bool there = fs::exists(other_);
        EXPECT_EQ(Holds(reading.saved, kItsEvent), there);
        ExpectCounts(reading, kDropped, kRemoved + (there ? 0 : 1));
    }

    fs::path other_;
};

// Killed at the given operation from the quota's opening of that batch file, through the next
// batch that reports what it carried; then a fresh start in the folder writes a batch.
TEST_P(KilledWhileTheQuotaRemovesAReportingBatch, ItsCountsAreCountedOnce) {
    files_.DieAt(GetParam(), other_);
    Write(1, 2);
    Write(2, 3);
    Container()->UnInitialize();
    files_.DieAt(-1);
    {
        SCOPED_TRACE("the folder as the killed process left it");
        ExpectItsCountsOnce();
    }
    Restart();
    Write(3, 4);
    Container()->UnInitialize();
    SCOPED_TRACE("after a fresh start wrote a batch");
    ExpectItsCountsOnce();
    EXPECT_FALSE(fs::exists(other_));
}

INSTANTIATE_TEST_SUITE_P(Operations, KilledWhileTheQuotaRemovesAReportingBatch, ::testing::Range(0, 17),
                         [](const ::testing::TestParamInfo<int>& step) {
                             return "killed_at_operation_" + std::to_string(step.param);
                         });

} // namespace
} // namespace engine_test
