// Whether a batch file's content is whole: every line ended, as many as its header counts.

#include "batch_lines.h"

#include "scratch_folder.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const char kIdA[] = "0123456789abcdef0123456789abcdef";

// The content is a std::string because the cases build it at run time with the Batch helper.
struct CompleteCase {
    const char* name;
    std::string content;
    bool complete;
};

void PrintTo(const CompleteCase& c, std::ostream* out) { *out << c.name; }

class CompleteBatch : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteBatch, IsWholeAndAsLongAsItsHeaderSays) {
    EXPECT_EQ(vekship::IsCompleteBatch(GetParam().content), GetParam().complete);
}

// Batch(kIdA, 2) is a header and two lines. CutLastLine loses just the final line end, so its text
// is all there and it must still be refused. OneLineShort has every line ended but one fewer than
// the header counts. Where the first line gives no count, ended lines are enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompleteBatch,
    ::testing::Values(CompleteCase{"Counted", vekshiptest::Batch(kIdA, 2), true},
                      CompleteCase{"CutLastLine",
                                   vekshiptest::Batch(kIdA, 2).substr(0, vekshiptest::Batch(kIdA, 2).size() - 1),
                                   false},
                      CompleteCase{"OneLineShort", vekshiptest::WithoutLastLine(vekshiptest::Batch(kIdA, 2)), false},
                      CompleteCase{"NoCountInTheFirstLine", "{\"action\":\"Click\"}\n", true},
                      CompleteCase{"Empty", "", false}),
    vektest::CaseName());

} // namespace
