// The engine's file system: the folders a save path names, and what the engine does with files
// it did not write that sit under the names it reads: a FIFO, a link to an endless device, a
// huge sparse file. It neither waits on them nor reads them, leaves them alone and goes on
// saving.

#include "engine_fixture.h"
#include "support/case_name.h"

#include <cstdio>
#include <future>
#include <ostream>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace engine_test {
namespace {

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

#if !defined(_WIN32)

enum class Strange { Fifo, LinkToDevZero, SparseTebibyte };

// Where it sits: the name a leftover temporary is to be finished under, a count file's name
// (without counts in it, so that its text is what would be read), an old batch file's name (the
// first the quota would remove).
enum class Place { TakenBatchName, CountFileName, OldBatchName };

struct StrangeCase {
    const char* name;
    Strange strange;
    Place place;
};

void PrintTo(const StrangeCase& c, std::ostream* out) { *out << c.name; }

const StrangeCase kStrangeFiles[] = {
    {"fifo_under_a_taken_batch_name", Strange::Fifo, Place::TakenBatchName},
    {"link_to_dev_zero_under_a_taken_batch_name", Strange::LinkToDevZero, Place::TakenBatchName},
    {"sparse_tebibyte_under_a_taken_batch_name", Strange::SparseTebibyte, Place::TakenBatchName},
    {"fifo_under_a_count_file_name", Strange::Fifo, Place::CountFileName},
    {"link_to_dev_zero_under_a_count_file_name", Strange::LinkToDevZero, Place::CountFileName},
    {"sparse_tebibyte_under_a_count_file_name", Strange::SparseTebibyte, Place::CountFileName},
    {"fifo_under_an_old_batch_name", Strange::Fifo, Place::OldBatchName},
    {"link_to_dev_zero_under_an_old_batch_name", Strange::LinkToDevZero, Place::OldBatchName},
    {"sparse_tebibyte_under_an_old_batch_name", Strange::SparseTebibyte, Place::OldBatchName},
};

bool MakeStrange(const fs::path& path, Strange strange) {
    switch (strange) {
    case Strange::Fifo:
        return ::mkfifo(path.c_str(), 0644) == 0;
    case Strange::LinkToDevZero:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    case Strange::SparseTebibyte:
        std::ofstream(path, std::ios::binary).close();
        return ::truncate(path.c_str(), off_t{1} << 40) == 0;
    }
    return false;
}

class SaveFolderWithAStrangeFile : public EngineTest, public ::testing::WithParamInterface<StrangeCase> {};

TEST_P(SaveFolderWithAStrangeFile, IsLeftAloneAndSavingGoesOn) {
    const StrangeCase& c = GetParam();
    // A small quota, so that every write weighs the folder's batch files.
    SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", "100000");
    Restart();
    Submit(NumberedEvent(0));
    impl_->Flush();
    const std::vector<fs::path> written = Entries(folder_);
    ASSERT_EQ(written.size(), 1u);
    const fs::path batchFile = written[0];
    const std::string whole = ReadBytes(batchFile);

    fs::path strange;
    switch (c.place) {
    case Place::TakenBatchName:
        // The batch file becomes a whole leftover temporary whose own name is taken.
        fs::rename(batchFile, batchFile.string() + ".0123456789abcdef0123456789abcdef.tmp");
        strange = batchFile;
        break;
    case Place::CountFileName:
        strange = folder_ / "vekanalytics-0123456789abcdef0123456789abcdef.count";
        break;
    case Place::OldBatchName:
        strange = folder_ / "20000101T000000000Z-5-0000000001.jsonl";
        break;
    }
    ASSERT_TRUE(MakeStrange(strange, c.strange)) << strange;

    // A start reads the folder; each write weighs it. Bounded, so that a hang fails the case.
    auto saved = std::async(std::launch::async, [this] {
        Restart();
        for (std::int64_t i = 1; i <= 600; ++i) {
            Submit(NumberedEvent(i));
        }
        impl_->Flush();
    });
    if (saved.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "the engine waits on %s\n", strange.c_str());
        std::abort();
    }
    saved.get();

    const fs::file_status status = fs::symlink_status(strange);
    switch (c.strange) {
    case Strange::Fifo:
        EXPECT_EQ(status.type(), fs::file_type::fifo);
        break;
    case Strange::LinkToDevZero:
        EXPECT_EQ(status.type(), fs::file_type::symlink);
        break;
    case Strange::SparseTebibyte:
        EXPECT_EQ(fs::file_size(strange), std::uintmax_t{1} << 40);
        break;
    }
    std::vector<Batch> batches;
    for (const fs::path& entry : Entries(folder_)) {
        if (entry != strange && entry.extension() == ".jsonl") {
            batches.push_back(ReadBatch(entry));
        }
    }
    const std::vector<std::int64_t> numbers = NumbersIn(batches);
    // The newest events are kept, whatever the quota removed.
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), 600);
    if (c.place == Place::TakenBatchName) {
        // The leftover was finished under the next sequence number.
        EXPECT_EQ(numbers.front(), 0);
    }
    fs::remove(strange);
}

INSTANTIATE_TEST_SUITE_P(StrangeFiles, SaveFolderWithAStrangeFile, ::testing::ValuesIn(kStrangeFiles),
                         vektest::CaseName());

#endif

} // namespace
} // namespace engine_test
