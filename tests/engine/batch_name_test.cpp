// A batch file's name: its time, process and sequence, and the prefix that starts it; and the
// batch ids.

#include "engine_fixture.h"

#include "support/case_name.h"

#include <chrono>
#include <ctime>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace engine_test {
namespace {

std::int64_t NumberOf(const nlohmann::ordered_json& event) { return event.at("n").get<std::int64_t>(); }

// yyyyMMddTHHmmssSSS of a system clock time, in UTC.
std::string UtcText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", std::gmtime(&seconds));
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::string ms = std::to_string(millis);
    // Zero padding makes 7 ms read 007, so the text is 18 characters long for any time. The equal
    // length is what lets callers compare two times as strings.
    return text + std::string(3 - ms.size(), '0') + ms;
}

TEST_F(EngineTest, NamesCarryTimeProcessAndSequenceAndSortInWriteOrder) {
    impl_->SetFileNamePrefix(L"vek_");
    const auto before = std::chrono::system_clock::now();
    for (std::int64_t i = 0; i < 5; ++i) {
        Submit(NumberedEvent(i));
        impl_->Flush();
    }
    const auto after = std::chrono::system_clock::now();

    const std::vector<Batch> batches = Batches(); // in name order
    ASSERT_EQ(batches.size(), 5u);
    const std::regex pattern(R"(vek_(\d{8}T\d{9})Z-(\d+)-(\d{10,})\.jsonl)");
    std::string previousSequence;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(batches[i].name, match, pattern)) << batches[i].name;
        // The bounds are inclusive, since a file may be written in the same millisecond as either
        // clock reading.
        EXPECT_LE(UtcText(before), match[1].str()) << batches[i].name;
        EXPECT_GE(UtcText(after), match[1].str()) << batches[i].name;
        EXPECT_EQ(match[2].str(), std::to_string(ProcessId()));
        // Compared as text, because a listing sorted by name does the same. The empty starting
        // value sorts before any digits, so the first file passes.
        EXPECT_LT(previousSequence, match[3].str());
        previousSequence = match[3].str();
        ASSERT_EQ(batches[i].events.size(), 1u);
        EXPECT_EQ(NumberOf(batches[i].events[0]), static_cast<std::int64_t>(i)) << "written out of name order";
    }
}

struct PrefixCase {
    std::wstring prefix;
    std::wstring expected;
};

TEST_F(EngineTest, PrefixOnlyShapesTheNameInsideTheSaveFolder) {
    // In each row a replaced unit becomes one underscore, so the length stays: ../up has three
    // replaced units and gives ___up. The row with an embedded null passes its length, 6, as the
    // literal would otherwise end at the null.
    const std::vector<PrefixCase> cases = {
        {L"", L""},
        {L"app-1_", L"app-1_"},
        {L"../up", L"___up"},
        {L"..\\..\\up", L"______up"},
        {L"C:up", L"C_up"},
        {L"a/b\\c", L"a_b_c"},
        {L"<>:\"|?*", L"_______"},
        {std::wstring(L"a\0b\tc\x1F", 6), L"a_b_c_"},
        {L"NUL.", L"NUL_"},
        {L"\u00C3\u00A9", L"\u00C3\u00A9"},
#if !defined(_WIN32)
        // Each unit stands for the byte it was widened from.
        {L"\u012F\u015C", L"__"},
#endif
    };
    // Has to match everything after the expected prefix, so a leftover prefix character fails
    // here, which the comparison of the start alone would miss.
    const std::wregex rest(LR"(\d{8}T\d{9}Z-\d+-\d{10,}\.jsonl)");
    // The messages take the row number from c's address, which works only while c is a reference
    // into the vector.
    for (const PrefixCase& c : cases) {
        impl_->SetFileNamePrefix(c.prefix);
        Submit(NumberedEvent(1));
        impl_->Flush();
        const std::vector<fs::path> written = Entries(folder_);
        ASSERT_EQ(written.size(), 1u) << "prefix case " << (&c - cases.data());
        const std::wstring name = NameUnits(written[0]);
        EXPECT_EQ(name.substr(0, c.expected.size()), c.expected) << "prefix case " << (&c - cases.data());
        EXPECT_TRUE(std::regex_match(name.substr(c.expected.size()), rest)) << "prefix case " << (&c - cases.data());
        // The next row again expects a single entry in the folder.
        fs::remove(written[0]);
        // A prefix that climbed out of the save folder, as ../up tries to, would leave a second
        // entry in the root.
        EXPECT_EQ(Entries(root_), std::vector<fs::path>{folder_}) << "prefix case " << (&c - cases.data());
    }
}

// A character of several units repeated: the name must be cut at a character's boundary.
struct LongPrefix {
    const char* name;
    std::wstring character; // the units of one character (bytes elsewhere, UTF-16 on Windows)
    std::size_t repeat;
};

void PrintTo(const LongPrefix& c, std::ostream* out) { *out << c.name; }

// Character length times repeat is 300 units in every row, such as 3 times 100, so the prefix
// alone exceeds 255 and has to be cut.
const LongPrefix kLongPrefixes[] = {
    {"ascii_300", L"a", 300},
#if defined(_WIN32)
    {"surrogate_pairs", L"\xD83D\xDE00", 150},
#else
    {"two_byte_utf8", L"\xC3\xA9", 150},
    {"three_byte_utf8", L"\xE2\x82\xAC", 100},
    {"four_byte_utf8", L"\xF0\x9F\x98\x80", 75},
#endif
};

class LongPrefixName : public EngineTest, public ::testing::WithParamInterface<LongPrefix> {};

// A prefix too long for a file name is shortened, at a character's boundary, so that the batch
// file's name and its temporary's both fit in 255 units.
TEST_P(LongPrefixName, IsShortenedToFitAtACharactersBoundary) {
    std::wstring prefix;
    for (std::size_t i = 0; i < GetParam().repeat; ++i) {
        prefix += GetParam().character;
    }
    impl_->SetFileNamePrefix(prefix);
    Submit(NumberedEvent(1));
    impl_->Flush();

    const std::vector<fs::path> written = Entries(folder_);
    ASSERT_EQ(written.size(), 1u);
    const std::wstring name = NameUnits(written[0]);
    // These 37 units leave at most 218 for the batch file's own name.
    const std::size_t temporaryExtra = 1 + 32 + 4; // ".<batch id>.tmp"
    EXPECT_LE(name.size() + temporaryExtra, 255u) << name.size();
    // The time after the prefix starts with a digit, so the first digit marks where the prefix
    // ends. This needs rows whose character contains no digit.
    const std::size_t kept = name.find_first_of(L"0123456789");
    ASSERT_NE(kept, std::wstring::npos);
    // The prefix repeats one character from its start, so a cut between characters divides evenly:
    // with three units, 180 leaves 0 and 181 leaves 1.
    EXPECT_EQ(kept % GetParam().character.size(), 0u) << "cut inside a character";
    // Zero would pass the division check, so a prefix dropped altogether is caught here.
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(name.substr(0, kept), prefix.substr(0, kept));
    EXPECT_EQ(NumbersIn(Batches()), std::vector<std::int64_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Prefixes, LongPrefixName, ::testing::ValuesIn(kLongPrefixes), vektest::CaseName());

TEST_F(EngineTest, BatchIdsDifferFromBatchToBatch) {
    std::set<std::string> ids;
    constexpr int kBatches = 200;
    for (std::int64_t i = 0; i < kBatches; ++i) {
        Submit(NumberedEvent(i));
        impl_->Flush();
    }
    for (const Batch& batch : Batches()) {
        const std::string id = batch.header.at("batchId").get<std::string>();
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
        ids.insert(id);
    }
    // The set drops duplicates, so a single repeated id would leave 199.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kBatches));
}

} // namespace
} // namespace engine_test
