// Counts an earlier process left in a count file are reported once, whatever instant the
// process that reports them is killed at.

#include "seam_fixture.h"
#include "support/case_name.h"

#include <atomic>
#include <cerrno>
#include <ostream>
#include <regex>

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
        log_.clear();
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
        return dieAt_ >= 0 && seen_++ >= dieAt_;
    }

    std::mutex mutex_;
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

} // namespace
} // namespace engine_test
