/*
 * Checks how delivered lines are put back together into batch files, one folder for a machine. A
 * line is offered with its number and a delivery token; lines that come too early are held until
 * the gap before them closes. Flush then reports the tokens whose lines are on disk and may be
 * acknowledged. A counted batch stays under a ".part" name until it is whole. The last suite
 * offers names and payloads that must be refused without leaving a trace on disk.
 */
#include "collected_folder.h"

#include "scratch_folder.h"
#include "support/case_name.h"
#include "vektools/saved_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kId[] = "0123456789abcdef0123456789abcdef";
const char kFile[] = "s-4-0000000001.jsonl";

class CollectingLines : public vekshiptest::ScratchFolder {
protected:
    // Offers the lines of batch in the given order (line numbers from 1), then flushes.
    std::vector<std::uint64_t> Offer(vekship::CollectedFolder& folder, const std::string& batch,
                                     const std::vector<std::uint64_t>& order) {
        // SplitLines leaves out the line ends, and line numbers start at 1 with the header, so a
        // batch of 4 takes numbers 1 to 5.
        const std::vector<std::string> lines = vektools::SplitLines(batch);
        for (const std::uint64_t line : order) {
            folder.Add("m1", kFile, line, lines[line - 1], token_++);
        }
        std::vector<std::uint64_t> safe;
        EXPECT_EQ(folder.Flush(safe), "");
        // Sorted so that the tests compare which tokens are safe, not the order in which Flush
        // lists them.
        std::sort(safe.begin(), safe.end());
        return safe;
    }

    fs::path Final() const { return folder_ / "m1" / kFile; }
    fs::path Part() const { return folder_ / "m1" / (std::string(kFile) + ".part"); }

    // Runs on across calls to Offer, so each delivery in a test has its own token, repeats
    // included.
    std::uint64_t token_ = 1;
};

TEST_F(CollectingLines, RebuildsTheFileByteForByteWhateverTheOrderAndRepeats) {
    const std::string batch = vekshiptest::Batch(kId, 4);
    vekship::CollectedFolder folder(folder_);
    // Tokens 1..7 for lines 3, 1, 5, 2, 1, 3, 4: two held, two repeated.
    const std::vector<std::uint64_t> safe = Offer(folder, batch, {3, 1, 5, 2, 1, 3, 4});
    EXPECT_EQ(safe, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(folder.HeldCount(), 0u);
    EXPECT_EQ(vektools::ReadFileBytes(Final()), batch);
    EXPECT_FALSE(fs::exists(Part()));
}

TEST_F(CollectingLines, AcknowledgesOnlyWhatIsOnDiskAndKeepsAnIncompleteBatchAsPart) {
    const std::string batch = vekshiptest::Batch(kId, 4);
    vekship::CollectedFolder folder(folder_);
    EXPECT_EQ(Offer(folder, batch, {1, 2, 4}), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(folder.HeldCount(), 1u);
    EXPECT_FALSE(fs::exists(Final()));
    const std::vector<std::string> lines = vektools::SplitLines(batch);
    EXPECT_EQ(vektools::ReadFileBytes(Part()), lines[0] + "\n" + lines[1] + "\n");
}

TEST_F(CollectingLines, ARestartContinuesFromWhatIsOnDiskAndDropsACutLine) {
    const std::string batch = vekshiptest::Batch(kId, 3);
    const std::vector<std::string> lines = vektools::SplitLines(batch);
    Write(Part().lexically_relative(folder_), lines[0] + "\n" + lines[1] + "\n" + lines[2].substr(0, 5));
    vekship::CollectedFolder folder(folder_);
    EXPECT_EQ(Offer(folder, batch, {2, 3, 4}).size(), 3u);
    EXPECT_EQ(vektools::ReadFileBytes(Final()), batch);
}

// With no count in the first line nothing tells when the batch is whole, so its lines are looked
// for under the final name.
TEST_F(CollectingLines, ABatchWithoutCountIsWrittenUnderItsOwnName) {
    const std::string batch = "{\"action\":\"Click\",\"timestamp\":1}\n{\"action\":\"Click\",\"timestamp\":2}\n";
    vekship::CollectedFolder folder(folder_);
    EXPECT_EQ(Offer(folder, batch, {1, 2}).size(), 2u);
    EXPECT_EQ(vektools::ReadFileBytes(Final()), batch);
}

TEST_F(CollectingLines, ALineGivenAgainWhileHeldReplacesTheEarlierDelivery) {
    const std::string batch = vekshiptest::Batch(kId, 2);
    const std::vector<std::string> lines = vektools::SplitLines(batch);
    vekship::CollectedFolder folder(folder_);
    EXPECT_EQ(folder.Add("m1", kFile, 2, lines[1], 10).offer, vekship::Offer::Held);
    const vekship::Offered again = folder.Add("m1", kFile, 2, lines[1], 11);
    EXPECT_EQ(again.replaced, 10u);
    EXPECT_EQ(folder.HeldCount(), 1u);
}

struct RefusedCase {
    const char* name;
    const char* machine;
    const char* file;
    const char* payload;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// Each row is wrong in one respect, so a refusal can be traced to its rule. A payload with a line
// end would become two lines in the file and shift the number of every later one.
const RefusedCase kRefused[] = {
    {"FileLeavingTheFolder", "m1", "../x-1-1.jsonl", "{}"},
    {"FileInASubfolder", "m1", "a/x-1-1.jsonl", "{}"},
    {"FileWithABackslash", "m1", "a\\x-1-1.jsonl", "{}"},
    {"HiddenFile", "m1", ".x-1-1.jsonl", "{}"},
    {"NoBatchFileName", "m1", "x-1-1.txt", "{}"},
    {"MachineLeavingTheOutput", "..", "x-1-1.jsonl", "{}"},
    {"EmptyMachine", "", "x-1-1.jsonl", "{}"},
    {"PayloadWithALineEnd", "m1", "x-1-1.jsonl", "{}\n{}"},
};

// Uses WithParamInterface because the scratch folder is already a test fixture; TestWithParam
// would bring in a second Test base.
class RefusedLine : public vekshiptest::ScratchFolder, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLine, WritesNothing) {
    const RefusedCase& c = GetParam();
    // The output is a subfolder that does not exist yet, so even creating it for a refused line
    // shows up.
    vekship::CollectedFolder folder(folder_ / "out");
    const vekship::Offered offered = folder.Add(c.machine, c.file, 1, c.payload, 1);
    EXPECT_EQ(offered.offer, vekship::Offer::Refused);
    EXPECT_FALSE(offered.why.empty());
    std::vector<std::uint64_t> safe;
    EXPECT_EQ(folder.Flush(safe), "");
    EXPECT_TRUE(safe.empty());
    EXPECT_FALSE(fs::exists(folder_ / "out"));
    // Looks beside the output too: a machine named ".." would put its file here, outside "out".
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedLine, ::testing::ValuesIn(kRefused), vektest::CaseName());

} // namespace
