/*
 * Checks what the engine does at start-up with files already in the save folder: unfinished or
 * damaged batch files first, then count files holding numbers of dropped and removed events. A
 * test plants such files with WriteBytes, or has a stop under a file size limit leave them, then
 * starts the engine again, flushes and reads the folder back. A LiveLock on a file stands for a
 * writer that still runs, whose files must stay as they are.
 */
#include "engine_fixture.h"
#include "live_lock.h"
#include "support/case_name.h"

#include <map>
#include <optional>
#include <ostream>

namespace engine_test {
namespace {

// A batch file as a writer leaves it when its process ends before the rename, or as a power
// cut leaves one renamed into place before its data reached the disk.
enum class Content { Whole, CutShort, Empty, NulFilled, FewerEventsThanCounted };
// FinishedUnderNextSequence is Finished when the batch's own name is already in use: the contents
// arrive whole, but in a second .jsonl file beside the first.
enum class Outcome { Finished, FinishedUnderNextSequence, Removed, Kept };

struct LeftoverCase {
    const char* name;
    Content content;
    // The leftover is held by a LiveLock through the whole restart, which must win over whatever
    // its content would lead to.
    bool writerAlive;
    bool nameTaken;
    bool inPlace; // under the batch file's own name, not its temporary's
    Outcome outcome;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures instead of the struct's raw bytes.
void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

// The flags are positional: writerAlive, nameTaken, inPlace. The same damage can end differently
// by place: a file cut short is removed under its temporary name but kept under the batch file's
// own name, where only empty and NUL-filled files go.
const LeftoverCase kLeftovers[] = {
    {"whole_batch_of_a_gone_writer", Content::Whole, false, false, false, Outcome::Finished},
    {"name_taken_by_another_batch", Content::Whole, false, true, false, Outcome::FinishedUnderNextSequence},
    {"cut_short", Content::CutShort, false, false, false, Outcome::Removed},
    {"empty", Content::Empty, false, false, false, Outcome::Removed},
    {"fewer_events_than_counted", Content::FewerEventsThanCounted, false, false, false, Outcome::Removed},
    {"live_writer_whole", Content::Whole, true, false, false, Outcome::Kept},
    {"live_writer_cut_short", Content::CutShort, true, false, false, Outcome::Kept},
    {"empty_batch_file", Content::Empty, false, false, true, Outcome::Removed},
    {"cut_short_batch_file", Content::CutShort, false, false, true, Outcome::Kept},
    // A power cut before the data reached the disk, the file's length already on it.
    {"nul_filled_batch_file", Content::NulFilled, false, false, true, Outcome::Removed},
};

std::string Shaped(const std::string& whole, Content content) {
    switch (content) {
    case Content::Whole:
        return whole;
    case Content::CutShort:
        // Losing seven bytes takes the final newline and the end of the last event's line, so the
        // file stops in the middle of a line.
        return whole.substr(0, whole.size() - 7);
    case Content::Empty:
        return std::string();
    case Content::NulFilled:
        return std::string(whole.size(), '\0');
    case Content::FewerEventsThanCounted:
        // The search starts at size - 2 to pass over the newline that ends the file, and so finds
        // the one before the last line. Of a header and three events, the header and two events
        // remain, each line whole: only the count can show the loss.
        return whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1);
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return whole;
}

// Replaces any file of that name. Binary mode keeps newlines as given on Windows, so that sizes
// and later comparisons are exact, and the stream closes on return, before the engine looks at the
// file.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

class Leftover : public EngineTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(Leftover, IsHandledAtTheNextStart) {
    const LeftoverCase& c = GetParam();
    for (std::int64_t i = 0; i < 3; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    const std::vector<fs::path> written = Entries(folder_);
    ASSERT_EQ(written.size(), 1u);
    const fs::path batchFile = written[0];
    const std::string whole = ReadBytes(batchFile);
    // The engine's own file serves as a source of real batch bytes. It has to go, or its name
    // would be taken in every case and the batch would be there twice.
    fs::remove(batchFile);

    const fs::path temporary = fs::path(batchFile.string() + ".0123456789abcdef0123456789abcdef.tmp");
    const fs::path leftover = c.inPlace ? batchFile : temporary;
    const std::string left = Shaped(whole, c.content);
    WriteBytes(leftover, left);
    const std::string other = "{\"appInfo\":{},\"events\":0}\n";
    if (c.nameTaken) {
        WriteBytes(batchFile, other);
    }
    std::optional<LiveLock> liveWriter;
    if (c.writerAlive) {
        // The lock opens an existing file and does not create one, so this comes after WriteBytes;
        // it must also be held before Restart, when leftovers are looked at.
        liveWriter.emplace(leftover);
        ASSERT_TRUE(liveWriter->held());
    }
    Restart();
    impl_->Flush();
    // Released only after the flush, so the writer counts as alive throughout, and before
    // ReadBytes, which on Windows could not open a file held without sharing.
    liveWriter.reset();

    const std::vector<fs::path> after = Entries(folder_);
    switch (c.outcome) {
    case Outcome::Finished:
        EXPECT_EQ(after, std::vector<fs::path>{batchFile});
        EXPECT_EQ(ReadBytes(batchFile), whole);
        break;
    case Outcome::FinishedUnderNextSequence: {
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(ReadBytes(batchFile), other);
        // Takes whichever entry is not the planted batch, so the check does not depend on how the
        // two names sort.
        const fs::path next = after[0] == batchFile ? after[1] : after[0];
        EXPECT_EQ(ReadBytes(next), whole);
        EXPECT_EQ(next.extension(), ".jsonl");
        break;
    }
    case Outcome::Removed:
        EXPECT_TRUE(after.empty());
        break;
    case Outcome::Kept:
        EXPECT_EQ(after, std::vector<fs::path>{leftover});
        EXPECT_EQ(ReadBytes(leftover), left);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Leftovers, Leftover, ::testing::ValuesIn(kLeftovers), vektest::CaseName());

} // namespace
} // namespace engine_test

namespace engine_test {
namespace {

using CountFile = EngineTest;

std::vector<fs::path> CountFiles(const fs::path& folder) {
    std::vector<fs::path> counts;
    for (const fs::path& entry : Entries(folder)) {
        if (entry.extension() == ".count") {
            counts.push_back(entry);
        }
    }
    return counts;
}

// The counts of both files are added up, 7 + 5 dropped and 2 + 0 removed, and go into the first
// batch alone; the zeros in the second show that they are not reported twice.
TEST_F(CountFile, OfAGoneProcessIsReportedByTheFirstBatchAndRemoved) {
    WriteBytes(folder_ / "vekanalytics-00000000000000000000000000000001.count", "dropped 7\nremoved 2\n");
    WriteBytes(folder_ / "vekanalytics-00000000000000000000000000000002.count", "dropped 5\nremoved 0\n");
    Restart();
    Submit(NumberedEvent(0));
    impl_->Flush();
    Submit(NumberedEvent(1));
    impl_->Flush();

    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].header.at("dropped"), 12);
    EXPECT_EQ(batches[0].header.at("removed"), 2);
    EXPECT_EQ(batches[1].header.at("dropped"), 0);
    EXPECT_EQ(batches[1].header.at("removed"), 0);
    EXPECT_TRUE(CountFiles(folder_).empty());
}

TEST_F(CountFile, OfALiveProcessIsLeftAlone) {
    const fs::path count = folder_ / "vekanalytics-00000000000000000000000000000003.count";
    WriteBytes(count, "dropped 7\nremoved 2\n");
    {
        LiveLock live(count);
        ASSERT_TRUE(live.held());
        Restart();
        Submit(NumberedEvent(0));
        impl_->Flush();
    }
    EXPECT_EQ(CountFiles(folder_), std::vector<fs::path>{count});
    EXPECT_EQ(ReadBytes(count), "dropped 7\nremoved 2\n");
    // With the lock gone, a later start would take this file for a gone process's and report its
    // counts, so the test removes it.
    fs::remove(count);
    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].header.at("dropped"), 0);
}

// A file under another name ending in ".count" is not the engine's: neither read nor removed,
// even when no counts can be read from it.
TEST_F(CountFile, NamedOtherwiseIsLeftAlone) {
    const fs::path other = folder_ / "Vek.count";
    WriteBytes(other, "2\n");
    Restart();
    Submit(NumberedEvent(0));
    impl_->Flush();
    EXPECT_EQ(ReadBytes(other), "2\n");
    fs::remove(other);
    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].header.at("dropped"), 0);
}

#if !defined(_WIN32)
// A batch cannot be written but a small file can (as on a nearly full disk): what is left at a
// stop is counted in a file, and taken back (and the file removed) when the engine starts again.
TEST_F(CountFile, KeepsWhatAStopLeavesUnwrittenUntilTheNextStart) {
    for (std::int64_t i = 0; i < 40; ++i) {
        Submit(NumberedEvent(i));
    }
    {
        // 256 bytes are too few for a batch of 40 events but enough for the 21 bytes of the count
        // file's text. The limit covers the stop alone, as the batches written after Initialize
        // need more.
        FileSizeLimit limit(256);
        Container()->UnInitialize();
    }

    const std::vector<fs::path> counts = CountFiles(folder_);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(ReadBytes(counts[0]), "dropped 40\nremoved 0\n");
    EXPECT_EQ(OtherFiles(folder_), counts);

    Container()->Initialize();
    impl_->Flush();
    const std::vector<Batch> batches = Batches();
    // The process never ended, so the 40 events themselves are still there to be written. Their
    // count must then be withdrawn, or they would be both saved and reported as dropped.
    EXPECT_EQ(NumbersIn(batches), Range(0, 40));
    EXPECT_EQ(SumOf(batches, "dropped"), 0u);
    EXPECT_TRUE(CountFiles(folder_).empty());
}

// A disk with no byte left: the count file cannot hold its text, and its name carries the
// counts, to this process's next start as to any other process.
TEST_F(CountFile, CarriesItsCountsInItsNameWhenNoByteCanBeWritten) {
    for (std::int64_t i = 0; i < 25; ++i) {
        Submit(NumberedEvent(i));
    }
    {
        // A limit of zero still lets a file be created, only not filled, which is why the name can
        // carry what the text cannot.
        FileSizeLimit limit(0);
        Container()->UnInitialize();
    }
    const std::vector<fs::path> counts = CountFiles(folder_);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(fs::file_size(counts[0]), 0u);
    EXPECT_NE(counts[0].filename().string().find("-dropped-25-removed-0.count"), std::string::npos);

    Container()->Initialize();
    impl_->Flush();
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 25));
    EXPECT_TRUE(CountFiles(folder_).empty());
}

TEST_F(CountFile, WithoutTextOfAGoneProcessIsReportedFromItsName) {
    // The planted file is empty, so 31 and 4 can come only from its name.
    WriteBytes(folder_ / "vekanalytics-00000000000000000000000000000009-dropped-31-removed-4.count", "");
    Restart();
    Submit(NumberedEvent(0));
    impl_->Flush();
    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].header.at("dropped"), 31);
    EXPECT_EQ(batches[0].header.at("removed"), 4);
    EXPECT_TRUE(CountFiles(folder_).empty());
}
#endif

} // namespace
} // namespace engine_test
