/*
 * Checks how the names in a save folder are read and put in order. A table feeds single names to
 * the name checks and the parser, while a fixture gives each listing test a folder of its own,
 * fills it and compares what the listing returns. Write order is also checked without a disk, by
 * parsing names and sorting them against a fixed clock. File contents play no part: what counts is
 * the name and whether the entry is a file.
 */
#include "vektools/batch_files.h"
#include "vektools/system.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One file name and what the reader must make of it. The name field becomes part of the test's
// name, so it has to be unique in the table and free of spaces and punctuation.
struct NameCase {
    const char* name;
    const char* file;
    bool batch;
    bool halfWritten;
    std::optional<std::uint64_t> processId; // set when the name carries process id and sequence
    std::uint64_t sequence;
    const char* time; // yyyyMMddTHHmmssSSS, empty when the name carries none
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name << " (" << c.file << ")"; }

// A name can be a batch file and still not parse, as notes.jsonl does. 18446744073709551615 is
// 2^64 - 1, the largest sequence that fits; one more leaves the whole name unparsed instead of
// wrapping to 0. A malformed time is milder: process id and sequence are still given, with time
// empty.
const NameCase kNames[] = {
    {"Prefixed", "VekSession20261224T112656123Z-4242-0000000007.jsonl", true, false, 4242, 7, "20261224T112656123"},
    {"NoPrefix", "20261224T112656123Z-1-0000000000.jsonl", true, false, 1, 0, "20261224T112656123"},
    {"PrefixWithDashesAndDigits", "a-9-9-20261224T112656123Z-17-12345678901.jsonl", true, false, 17, 12345678901,
     "20261224T112656123"},
    {"LongestSequence", "x20261224T000000000Z-2-18446744073709551615.jsonl", true, false, 2, 18446744073709551615u,
     "20261224T000000000"},
    {"SequenceBeyond64Bits", "x20261224T000000000Z-2-18446744073709551616.jsonl", true, false, std::nullopt, 0, ""},
    {"NoNumbers", "notes.jsonl", true, false, std::nullopt, 0, ""},
    {"OnlyExtension", ".jsonl", true, false, std::nullopt, 0, ""},
    {"SequenceNotDigits", "x-1-2a.jsonl", true, false, std::nullopt, 0, ""},
    {"Temporary", "x20261224T000000000Z-2-0000000001.jsonl.0123456789abcdef0123456789abcdef.tmp", false, true,
     std::nullopt, 0, ""},
    {"OldTemporary", "x-2-0000000001.jsonl.tmp", false, true, std::nullopt, 0, ""},
    {"CountFile", "x-2.count", false, false, std::nullopt, 0, ""},
    {"OtherExtension", "x-2-0000000001.json", false, false, std::nullopt, 0, ""},
    {"TimeWithoutZ", "x20261224T112656123-3-0000000001.jsonl", true, false, 3, 1, ""},
    {"TimeNotDigits", "x2026122XT112656123Z-3-0000000001.jsonl", true, false, 3, 1, ""},
};

class BatchFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(BatchFileName, IsTakenForWhatItIs) {
    const NameCase& c = GetParam();
    EXPECT_EQ(vektools::IsBatchFileName(c.file), c.batch);
    EXPECT_EQ(vektools::IsHalfWrittenName(c.file), c.halfWritten);
    const std::optional<vektools::BatchFile> parsed = vektools::ParseBatchFileName(c.file);
    // Has to be an ASSERT: past it both optionals are set or neither is, so processId can be
    // dereferenced inside the if.
    ASSERT_EQ(parsed.has_value(), c.processId.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->name, c.file);
        EXPECT_EQ(parsed->processId, *c.processId);
        EXPECT_EQ(parsed->sequence, c.sequence);
        EXPECT_EQ(parsed->time, c.time);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, BatchFileName, ::testing::ValuesIn(kNames), vektest::CaseName());

class SaveFolderListing : public ::testing::Test {
protected:
    // Test name and process id keep parallel runs apart; clearing first drops what an aborted run
    // with the same id may have left.
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() /
                  ("vek-tools-listing-" + std::string(info->name()) + "-" + std::to_string(vektools::ProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Touch(const std::string& name) { std::ofstream(folder_ / name, std::ios::binary) << "x\n"; }

    static std::vector<std::string> Names(const std::vector<vektools::BatchFile>& files) {
        std::vector<std::string> names;
        for (const vektools::BatchFile& file : files) {
            names.push_back(file.name);
        }
        return names;
    }

    fs::path folder_;
};

TEST_F(SaveFolderListing, BatchFilesComeInWriteOrderWhateverThePrefix) {
    // Name order differs from write order: prefixes, processes, sequences without padding.
    const std::vector<std::string> written = {
        "unnumbered.jsonl",
        "b20261224T120000000Z-7-0000000009.jsonl",
        "a20261224T110000000Z-7-0000000010.jsonl",
        "a20261224T110000000Z-7-0000000010x.jsonl",
        "z20200101T000000000Z-7-100000000000.jsonl",
        "a20261224T120000000Z-12-0000000000.jsonl",
    };
    // Created back to front so that creation order cannot pass for the sorted result.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        Touch(*it);
    }
    Touch("a20261224T120000000Z-12-0000000001.jsonl.0123456789abcdef0123456789abcdef.tmp");
    Touch("dropped.count");
    // A folder with a batch file's ending must not be listed.
    fs::create_directories(folder_ / "sub.jsonl");

    const std::vector<vektools::BatchFile> files = vektools::ListBatchFiles(folder_);
    // "…-10x.jsonl" carries no time or sequence: it counts as time "", process 0 and sorts by name
    // with the other one. Equal times go by process id.
    const std::vector<std::string> expected = {written[3], written[0], written[4], written[2], written[1], written[5]};
    // After the two files without a time come 2020, then 11:00, then the two of 12:00, where
    // process 7 precedes 12 because ids compare as numbers; as text "12" would come first.
    EXPECT_EQ(Names(files), expected);
    for (const vektools::BatchFile& file : files) {
        EXPECT_EQ(file.path, folder_ / file.name);
    }
}

// Files named by a clock that was ahead: the reader's clock reads 2027-01-01T00:00:00Z.
TEST(WriteOrder, TakesANameDatedBeyondTheReadersClockForTheOldest) {
    constexpr std::int64_t kReaderNow = 1798761600000;
    const std::vector<std::string> written = {
        "20270131T000000000Z-5-0000000001.jsonl", // a clock 30 days ahead
        "20270201T000000000Z-5-0000000002.jsonl", "20261231T230000000Z-9-0000000001.jsonl",
        "20261231T235959999Z-9-0000000002.jsonl",
        "20270101T000500000Z-3-0000000001.jsonl", // 5 minutes ahead: another machine's clock
    };
    std::vector<vektools::BatchFile> files;
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        files.push_back(vektools::ParseBatchFileName(*it).value());
    }
    // The first two names lie 30 and 31 days past the reader's clock, so they go in front, still
    // in their own time order. The one 5 minutes (300000 ms) ahead is tolerated and stays last.
    // Sorting by time alone would move the first two to the end.
    vektools::SortInWriteOrder(files, kReaderNow);
    std::vector<std::string> names;
    for (const vektools::BatchFile& file : files) {
        names.push_back(file.name);
    }
    EXPECT_EQ(names, written);
}

TEST_F(SaveFolderListing, HalfWrittenFilesAreTheTemporariesOnly) {
    Touch("b-1-0000000002.jsonl.ffffffffffffffffffffffffffffffff.tmp");
    Touch("a-1-0000000003.jsonl.tmp");
    Touch("a-1-0000000001.jsonl");
    Touch("carried.count");
    // The paths come back sorted by name: b was created before a.
    const std::vector<fs::path> files = vektools::ListHalfWritten(folder_);
    const std::vector<fs::path> expected = {folder_ / "a-1-0000000003.jsonl.tmp",
                                            folder_ / "b-1-0000000002.jsonl.ffffffffffffffffffffffffffffffff.tmp"};
    EXPECT_EQ(files, expected);
}

// An absent folder is an error, not an empty list; otherwise a wrong path would look like a folder
// with nothing saved.
TEST_F(SaveFolderListing, MissingFolderCannotBeListed) {
    EXPECT_THROW(vektools::ListBatchFiles(folder_ / "missing"), fs::filesystem_error);
    EXPECT_THROW(vektools::ListHalfWritten(folder_ / "missing"), fs::filesystem_error);
}

} // namespace
