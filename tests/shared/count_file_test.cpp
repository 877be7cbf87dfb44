// The names of claimed count files: the batch id a claim names, and whether that batch reports it.

#include "vekshared/count_file.h"
#include "vekshared/widen_bytes.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

namespace {

struct ClaimNameCase {
    const char* name;
    const char* countFile;
    const char* batchId; // empty: the name claims no batch
};

void PrintTo(const ClaimNameCase& c, std::ostream* out) { *out << c.name << " (" << c.countFile << ")"; }

const ClaimNameCase kClaimNames[] = {
    {"Claim", "c-dropped-1-removed-0-in-0123456789abcdef0123456789abcdef.count", "0123456789abcdef0123456789abcdef"},
    {"ClaimWithoutCountsInItsName", "c-in-0123456789abcdef0123456789abcdef.count", "0123456789abcdef0123456789abcdef"},
    {"PlainCountFile", "c-dropped-1-removed-0.count", ""},
    {"UpperCaseHex", "c-in-0123456789ABCDEF0123456789abcdef.count", ""},
    {"IdOneDigitShort", "c-in-0123456789abcdef0123456789abcde.count", ""},
    {"IdOneDigitLong", "c-in-0123456789abcdef0123456789abcdef0.count", ""},
    {"NoDashBeforeIn", "cin-0123456789abcdef0123456789abcdef.count", ""},
    {"OtherEnd", "c-in-0123456789abcdef0123456789abcdef.counts", ""},
    {"MarkOnly", "-in-0123456789abcdef0123456789abcdef.count", "0123456789abcdef0123456789abcdef"},
    {"Empty", "", ""},
};

class ClaimedBatchIdOf : public ::testing::TestWithParam<ClaimNameCase> {};

TEST_P(ClaimedBatchIdOf, IsTheIdAfterTheMarkInEitherWidth) {
    const ClaimNameCase& c = GetParam();
    const std::string name(c.countFile);
    EXPECT_EQ(vekshared::ClaimedBatchId(name), c.batchId);
    EXPECT_EQ(vekshared::ClaimedBatchId(vekshared::WidenBytes(name)), c.batchId);
    const std::set<std::string> present = {"0123456789abcdef0123456789abcdef"};
    EXPECT_EQ(vekshared::IsReportedClaim(name, present), !std::string(c.batchId).empty());
    EXPECT_FALSE(vekshared::IsReportedClaim(name, std::set<std::string>{"ffffffffffffffffffffffffffffffff"}));
}

INSTANTIATE_TEST_SUITE_P(Names, ClaimedBatchIdOf, ::testing::ValuesIn(kClaimNames), vektest::CaseName());

// A wide unit whose low byte is a hex digit is none: U+0130 would become '0' if cut to a byte.
TEST(ClaimedBatchId, RefusesWideUnitsWhoseLowByteIsAHexDigit) {
    std::wstring name = L"c-in-0123456789abcdef0123456789abcdef.count";
    name[5] = L'\u0130';
    EXPECT_EQ(vekshared::ClaimedBatchId(name), "");
}

// The batch id of a header line, which the engine and the inspector both take for the claim rule.
struct HeaderIdCase {
    const char* name;
    const char* line;
    const char* batchId; // empty: the line names none
};

void PrintTo(const HeaderIdCase& c, std::ostream* out) { *out << c.name << " (" << c.line << ")"; }

const HeaderIdCase kHeaderIds[] = {
    {"EnginesHeader",
     R"({"format":2,"appInfo":{"info1":"a"},"batchId":"0123456789abcdef0123456789abcdef","dropped":0,"events":1})",
     "0123456789abcdef0123456789abcdef"},
    {"CutShort", R"({"format":2,"batchId":"0123456789abcdef0123456789abcdef","dropp)", ""},
    {"NotAnObject", R"(x{"batchId":"0123456789abcdef0123456789abcdef"})", ""},
    {"UpperCaseHex", R"({"batchId":"0123456789ABCDEF0123456789abcdef"})", ""},
    {"IdOneDigitShort", R"({"batchId":"0123456789abcdef0123456789abcde"})", ""},
    {"IdOneDigitLong", R"({"batchId":"0123456789abcdef0123456789abcdef0"})", ""},
    {"NoBatchId", R"({"format":2,"events":1})", ""},
    {"Empty", "", ""},
};

class HeaderBatchIdOf : public ::testing::TestWithParam<HeaderIdCase> {};

TEST_P(HeaderBatchIdOf, IsTheWholeHeadersBatchId) {
    EXPECT_EQ(vekshared::HeaderBatchId(GetParam().line), GetParam().batchId);
}

INSTANTIATE_TEST_SUITE_P(Lines, HeaderBatchIdOf, ::testing::ValuesIn(kHeaderIds), vektest::CaseName());

// The engine reads a header line no further than kMostHeaderBytes, and its first line ends at a
// NUL byte: a reader of the whole line takes neither a longer line nor one holding a NUL.
TEST(HeaderBatchIdOfALine, IsReadWithinTheMostHeaderBytesAndWithoutANul) {
    const std::string start = R"({"format":2,"batchId":"0123456789abcdef0123456789abcdef","pad":")";
    const std::string end = R"("})";
    const std::string atTheMost =
        start + std::string(vekshared::kMostHeaderBytes - start.size() - end.size(), 'x') + end;
    ASSERT_EQ(atTheMost.size(), vekshared::kMostHeaderBytes);
    EXPECT_EQ(vekshared::HeaderBatchId(atTheMost), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(vekshared::HeaderBatchId(start + std::string(atTheMost.size() - start.size() - end.size() + 1, 'x') +
                                       end),
              "");
    EXPECT_EQ(vekshared::HeaderBatchId(start + std::string(1, '\0') + end), "");
}

} // namespace
