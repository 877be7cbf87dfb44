/*
 * Checks how the text of a saved batch turns into a header, events and problems. A batch is a
 * header line followed by one event per line; the tests work up from parsing a single line,
 * through repeated keys, integer ranges and format versions, to whole batches. Content is passed
 * as a string except in the last two tests, which go to the disk. A fault is expected with its
 * place, beside the events that could still be read.
 */
#include "vektools/saved_batch.h"
#include "vektools/system.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vektools::Json;

// Its count of 2 matches kFirst and kSecond, so a batch of the three has no problem. These strings
// have to stay above the tables that join them: globals of one source file are initialised from
// top to bottom.
const std::string kHeader =
    R"({"appInfo":{"info1":"client","info2":"7.1","info3":"x64"},"batchId":"0123456789abcdef0123456789abcdef","dropped":2,"removed":3,"events":2})";
const std::string kFirst = R"({"action":"Print","tags":["click"],"timestamp":1})";
// The data keys run b before a, so a parser that sorts keys would change the text when it is
// dumped again. The timestamp is the smallest signed 64-bit value.
const std::string kSecond = R"({"action":"Open","data":{"b":"1","a":"2"},"timestamp":-9223372036854775808})";

// Puts members after a valid appInfo. They are given as JSON text without outer braces and must
// not be empty, or the comma before them would make the header invalid.
std::string HeaderWith(const std::string& members) {
    return R"({"appInfo":{"info1":"a","info2":"b","info3":"c"},)" + members + "}";
}

TEST(SavedBatch, GoodBatchKeepsLinesTextAndKeyOrder) {
    const vektools::SavedBatch batch =
        vektools::ReadBatchContent("a.jsonl", kHeader + "\n" + kFirst + "\n" + kSecond + "\n");
    EXPECT_TRUE(batch.problems.empty());
    EXPECT_EQ(batch.file, fs::path("a.jsonl"));
    EXPECT_EQ(batch.header.value("removed", 0), 3);
    ASSERT_EQ(batch.events.size(), 2u);
    EXPECT_EQ(batch.eventLines, 2u);
    EXPECT_EQ(batch.events[0].line, 2u);
    EXPECT_EQ(batch.events[0].text, kFirst);
    EXPECT_EQ(batch.events[1].line, 3u);
    EXPECT_EQ(batch.events[1].value.dump(), kSecond);
    EXPECT_EQ(batch.events[1].value["timestamp"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
}

TEST(SavedBatch, HeaderOfAnEarlierEngineWithoutBatchIdOrRemovedIsRead) {
    const std::string header = R"({"appInfo":{"info1":"","info2":"","info3":""},"dropped":0,"events":1})";
    const vektools::SavedBatch batch = vektools::ReadBatchContent("a.jsonl", header + "\n" + kFirst + "\n");
    EXPECT_TRUE(batch.problems.empty());
    EXPECT_EQ(batch.events.size(), 1u);
}

struct LineCase {
    const char* name;
    std::string text;
    std::size_t column; // where the parse fails; 0: no column known
    const char* error;  // part of the message
};

// Cut to 40 characters, since the VeryDeep row holds 100000 brackets.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name << ": " << c.text.substr(0, 40); }

// Columns count from 1 and point at where parsing stops: in {"a":1,} the closing brace is the
// eighth byte. Input that ends too soon fails one past its last byte, so "{" gives 2. Nesting and
// number overflow carry no column. VeryDeep is never closed, yet its depth is what gets reported,
// not the missing end. 1e400 is past the largest double, about 1.8e308.
const LineCase kBadLines[] = {
    {"Empty", "", 1, "unexpected end of input"},
    {"Unclosed", "{", 2, "unexpected end of input"},
    {"TwoValues", "{} {}", 4, "expected end of input"},
    {"Word", "nope", 2, "invalid literal"},
    {"TrailingComma", R"({"a":1,})", 8, "unexpected '}'"},
    {"InvalidUtf8", "\"\xff\"", 2, "UTF-8"},
    {"DeeperThanTheLimit", std::string(vektools::kMaxDepth + 1, '[') + std::string(vektools::kMaxDepth + 1, ']'), 0,
     "nested deeper than 64 levels"},
    {"VeryDeep", std::string(100000, '['), 0, "nested deeper than 64 levels"},
    {"NumberBeyondADouble", R"({"timestamp":1e400})", 0, "number overflow parsing '1e400'"},
};

class BadLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(BadLine, IsRefusedWithItsColumn) {
    const vektools::ParsedLine parsed = vektools::ParseJsonLine(GetParam().text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.value.is_null());
    EXPECT_EQ(parsed.column, GetParam().column);
    EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find("parse error at"), std::string::npos) << "the place is the caller's to give";
}

INSTANTIATE_TEST_SUITE_P(Lines, BadLine, ::testing::ValuesIn(kBadLines), vektest::CaseName());

// The limit is inclusive: kMaxDepth levels pass here, while one more is refused in kBadLines. The
// integers are the largest signed and unsigned 64-bit values, neither of which a double can hold
// exactly, so reading them back shows that they were not rounded.
TEST(JsonLine, ReadsTheDeepestAllowedNestingAndFullIntegers) {
    EXPECT_TRUE(
        vektools::ParseJsonLine(std::string(vektools::kMaxDepth, '[') + std::string(vektools::kMaxDepth, ']')).ok);
    const vektools::ParsedLine parsed =
        vektools::ParseJsonLine(R"({"b":9223372036854775807,"a":18446744073709551615})");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.value.begin().key(), "b");
    EXPECT_EQ(parsed.value["b"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parsed.value["a"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
}

struct KeyCase {
    const char* name;
    const char* text;
    const char* repeated; // the first key found twice in one object
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name << ": " << c.text; }

// Keys count per object, so the four a keys in EachOnce do not clash. In FirstOfTwo both keys
// repeat; the second a is met before the second b, so a is reported although b was the first key.
const KeyCase kKeys[] = {
    {"EachOnce", R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", ""},
    {"TwiceAtTheRoot", R"({"tags":["click"],"data":[],"tags":["click","site:A"]})", "tags"},
    {"TwiceInside", R"({"a":{"x":1,"y":2,"x":3}})", "x"},
    {"TwiceInAnArrayItem", R"([{"k":1},{"k":1,"k":2}])", "k"},
    {"FirstOfTwo", R"({"b":1,"a":1,"a":2,"b":2})", "a"},
};

class RepeatedKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RepeatedKey, IsTheFirstKeyFoundTwiceInOneObject) {
    const vektools::ParsedLine parsed = vektools::ParseJsonLine(GetParam().text);
    // A repeated key does not make the line invalid JSON; whether it is a fault is decided when
    // the batch is read.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.repeatedKey, GetParam().repeated);
}

INSTANTIATE_TEST_SUITE_P(Keys, RepeatedKey, ::testing::ValuesIn(kKeys), vektest::CaseName());

// The same event line is read under two headers. Without a batch id the repeated tags is accepted
// and the later value wins; with one the line becomes a problem and yields no event.
TEST(SavedBatch, RepeatedKeyIsAFaultOnlyWhereTheHeaderHasABatchId) {
    const std::string twice =
        R"({"action":"advanced search","tags":["click"],"tags":["click","x"],"data":[],"timestamp":1})";
    const std::string earlier = R"({"appInfo":{"info1":"","info2":"","info3":""},"dropped":0,"events":1})";
    const vektools::SavedBatch old = vektools::ReadBatchContent("a.jsonl", earlier + "\n" + twice + "\n");
    EXPECT_TRUE(old.problems.empty());
    ASSERT_EQ(old.events.size(), 1u);
    // The later child stands at the place of the first.
    EXPECT_EQ(old.events[0].value.dump(),
              R"({"action":"advanced search","tags":["click","x"],"data":[],"timestamp":1})");

    const std::string header =
        HeaderWith(R"("batchId":"0123456789abcdef0123456789abcdef","dropped":0,"removed":0,"events":1)");
    const vektools::SavedBatch shipped = vektools::ReadBatchContent("b.jsonl", header + "\n" + twice + "\n");
    ASSERT_EQ(shipped.problems.size(), 1u);
    EXPECT_EQ(shipped.problems[0].line, 2u);
    EXPECT_EQ(shipped.problems[0].message, "the key \"tags\" appears twice in one object");
    EXPECT_TRUE(shipped.events.empty());
    // The refused line still counts as an event line, so the header's count of 1 agrees and no
    // second problem appears.
    EXPECT_EQ(shipped.eventLines, 1u);
}

struct IntegerCase {
    const char* name;
    const char* text;
    bool int64;
};

void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.name << ": " << c.text; }

// 9223372036854775808 is 2^63, one past the signed maximum: it parses, but does not fit. 1.0 is
// refused for its type though its value is whole.
const IntegerCase kIntegers[] = {
    {"Zero", "0", true},
    {"Largest", "9223372036854775807", true},
    {"Smallest", "-9223372036854775808", true},
    {"BeyondSigned", "9223372036854775808", false},
    {"Fraction", "1.0", false},
    {"Text", "\"1\"", false},
};

class Int64Value : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(Int64Value, IsTakenOnlyWhenItFitsSigned64Bits) {
    const vektools::ParsedLine parsed = vektools::ParseJsonLine(GetParam().text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(vektools::IsInt64(parsed.value), GetParam().int64);
}

INSTANTIATE_TEST_SUITE_P(Values, Int64Value, ::testing::ValuesIn(kIntegers), vektest::CaseName());

struct FormatCase {
    const char* name;
    std::string header;
    int version;
    bool repeatedKeyIsAFault;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

// Without a format member the batch id decides: present means 2, absent means 1. A format member
// wins over that, as SaysOneDespiteABatchId shows, and brings version 1's acceptance of repeated
// keys with it.
const FormatCase kFormats[] = {
    {"FirstEngineWithoutFormatOrBatchId", HeaderWith(R"("dropped":0,"events":1)"), 1, false},
    {"WithBatchIdButNoFormat",
     HeaderWith(R"("batchId":"0123456789abcdef0123456789abcdef","dropped":0,"removed":0,"events":1)"), 2, true},
    {"SaysTwo",
     R"({"format":2,"engine":"0.1.0","appInfo":{"info1":"a","info2":"b","info3":"c"},"batchId":"0123456789abcdef0123456789abcdef","dropped":0,"removed":0,"settings":{"VEKANALYTICS_QUOTA_BYTES":200000,"VEKANALYTICS_DEBUG":true},"ignored":{"VEKANALYTICS_MAX_DELAY_MS":"5s"},"events":1})",
     2, true},
    {"SaysOneDespiteABatchId",
     HeaderWith(R"("format":1,"batchId":"0123456789abcdef0123456789abcdef","dropped":0,"removed":0,"events":1)"), 1,
     false},
};

class FormatVersion : public ::testing::TestWithParam<FormatCase> {};

// Every version is read as it was written: a key twice in one object is a fault only where the
// format promises each key once.
TEST_P(FormatVersion, DecidesHowLinesAreRead) {
    const FormatCase& c = GetParam();
    const std::string twice = R"({"action":"advanced search","tags":["a"],"tags":["a","b"],"timestamp":1})";
    const vektools::SavedBatch batch = vektools::ReadBatchContent("a.jsonl", c.header + "\n" + twice + "\n");
    EXPECT_EQ(batch.formatVersion, c.version);
    EXPECT_EQ(vektools::FormatVersionOf(batch.header), c.version);
    if (c.repeatedKeyIsAFault) {
        ASSERT_EQ(batch.problems.size(), 1u);
        EXPECT_EQ(batch.problems[0].message, "the key \"tags\" appears twice in one object");
        EXPECT_TRUE(batch.events.empty());
    } else {
        // The message is built only on failure, when problems has a front to read.
        EXPECT_TRUE(batch.problems.empty()) << batch.problems.front().message;
        ASSERT_EQ(batch.events.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, FormatVersion, ::testing::ValuesIn(kFormats), vektest::CaseName());

struct BatchCase {
    const char* name;
    std::string content;
    std::size_t line;
    std::size_t column;
    const char* message; // part of the one problem expected
    std::size_t events;  // events read despite it
};

void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.name; }

// A bad header does not stop the events from being read, so rows with a header fault still expect
// theirs. CutShort lacks the final line break, yet its last event is kept. In EventNotJson the
// header's 2 matches two event lines, one of them unreadable, so the count raises no problem of
// its own; parsing stops at the brace in column 14, where tru is left unfinished. A blank line
// counts too and fails at column 1. HeaderNotJson ends after ten characters, hence column 11.
const BatchCase kBadBatches[] = {
    {"EmptyFile", "", 0, 0, "the file is empty", 0},
    {"CutShort", kHeader + "\n" + kFirst + "\n" + kSecond, 3, 0, "cut short", 2},
    {"HeaderNotJson", "{\"appInfo\"\n" + kFirst + "\n", 1, 11, "the batch header is not JSON", 1},
    {"HeaderMissing", kFirst + "\n" + kSecond + "\n", 1, 0, "the batch header is missing", 2},
    {"HeaderNotAnObject", "[]\n" + kFirst + "\n", 1, 0, "is an array, not an object", 1},
    {"NoAppInfo",
     R"({"dropped":0,"events":0})"
     "\n",
     1, 0, "lacks \"appInfo\"", 0},
    {"AppInfoNotAnObject",
     R"({"appInfo":[],"dropped":0,"events":0})"
     "\n",
     1, 0, "\"appInfo\" is not an object", 0},
    {"AppInfoNumber",
     R"({"appInfo":{"info1":"a","info2":2,"info3":"c"},"dropped":0,"events":0})"
     "\n",
     1, 0, "no string \"info2\"", 0},
    {"NegativeDropped", HeaderWith(R"("dropped":-1,"events":0)") + "\n", 1, 0, "no count \"dropped\"", 0},
    {"FractionalEvents", HeaderWith(R"("dropped":0,"events":1.0)") + "\n" + kFirst + "\n", 1, 0, "no count \"events\"",
     1},
    {"ShortBatchId", HeaderWith(R"("batchId":"0123","dropped":0,"events":0)") + "\n", 1, 0, "\"batchId\"", 0},
    {"UpperCaseBatchId", HeaderWith(R"("batchId":"0123456789ABCDEF0123456789abcdef","dropped":0,"events":0)") + "\n", 1,
     0, "lower-case hex", 0},
    {"RemovedNotACount", HeaderWith(R"("dropped":0,"removed":"1","events":0)") + "\n", 1, 0, "\"removed\"", 0},
    {"FormatZero", HeaderWith(R"("format":0,"dropped":0,"events":0)") + "\n", 1, 0, "not a format version", 0},
    {"FormatText", HeaderWith(R"("format":"2","dropped":0,"events":0)") + "\n", 1, 0, "not a format version", 0},
    {"FormatNewerThanKnown", HeaderWith(R"("format":3,"dropped":0,"events":1)") + "\n" + kFirst + "\n", 1, 0,
     "written in format 3, newer than this reader knows (2)", 1},
    {"EngineNotAString", HeaderWith(R"("engine":1,"dropped":0,"events":0)") + "\n", 1, 0, "\"engine\" is not a string",
     0},
    {"SettingsHoldText", HeaderWith(R"("dropped":0,"settings":{"VEKANALYTICS_QUOTA_BYTES":"1"},"events":0)") + "\n", 1,
     0, "\"settings\" is not an object of numbers and switches", 0},
    {"SettingsNegative", HeaderWith(R"("dropped":0,"settings":{"VEKANALYTICS_QUOTA_BYTES":-1},"events":0)") + "\n", 1,
     0, "\"settings\" is not an object", 0},
    {"IgnoredNotText", HeaderWith(R"("dropped":0,"ignored":{"VEKANALYTICS_DEBUG":true},"events":0)") + "\n", 1, 0,
     "\"ignored\" is not an object of strings", 0},
    {"IgnoredAList", HeaderWith(R"("dropped":0,"ignored":["x"],"events":0)") + "\n", 1, 0, "\"ignored\" is not", 0},
    {"CountDiffers", HeaderWith(R"("dropped":0,"events":3)") + "\n" + kFirst + "\n", 1, 0,
     "counts 3 events but 1 event lines", 1},
    {"EventNotJson", kHeader + "\n" + kFirst + "\n{\"action\":tru}\n", 3, 14, "the line is not JSON", 1},
    {"EmptyEventLine", kHeader + "\n\n" + kFirst + "\n", 2, 1, "the line is not JSON", 1},
};

class BadBatch : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BadBatch, IsReportedAtItsPlace) {
    const BatchCase& c = GetParam();
    const vektools::SavedBatch batch = vektools::ReadBatchContent("b.jsonl", c.content);
    // Exactly one, so a fault must not bring others with it. The failure text may be built with
    // problems empty, hence the check before front().
    ASSERT_EQ(batch.problems.size(), 1u) << (batch.problems.empty() ? "" : batch.problems.front().message);
    EXPECT_EQ(batch.problems[0].line, c.line);
    EXPECT_EQ(batch.problems[0].column, c.column);
    EXPECT_NE(batch.problems[0].message.find(c.message), std::string::npos) << batch.problems[0].message;
    EXPECT_EQ(batch.events.size(), c.events);
}

INSTANTIATE_TEST_SUITE_P(Batches, BadBatch, ::testing::ValuesIn(kBadBatches), vektest::CaseName());

TEST(SavedBatch, MissingHeaderMakesEveryLineAnEvent) {
    const vektools::SavedBatch batch = vektools::ReadBatchContent("b.jsonl", kFirst + "\n" + kSecond + "\n");
    EXPECT_TRUE(batch.header.is_null());
    ASSERT_EQ(batch.events.size(), 2u);
    EXPECT_EQ(batch.events[0].line, 1u);
    EXPECT_EQ(batch.events[0].text, kFirst);
}

TEST(SavedBatch, FileThatCannotBeReadIsAProblemOfTheWholeFile) {
    const fs::path missing = fs::temp_directory_path() / ("vek-tools-missing-" + std::to_string(vektools::ProcessId()));
    const vektools::SavedBatch batch = vektools::ReadBatchFile(missing / "a.jsonl");
    ASSERT_EQ(batch.problems.size(), 1u);
    EXPECT_EQ(batch.problems[0].line, 0u);
    EXPECT_EQ(batch.problems[0].message, "the file cannot be read");
}

// The later file has the prefix a and the earlier one b, so sorting by name would swap them. The
// temporary must be passed over; taken for a batch, it would make three.
TEST(SaveFolder, IsReadInWriteOrder) {
    const fs::path folder = fs::temp_directory_path() / ("vek-tools-folder-" + std::to_string(vektools::ProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string later = "a20261224T110000000Z-5-0000000002.jsonl";
    const std::string earlier = "b20261224T100000000Z-5-0000000001.jsonl";
    std::ofstream(folder / later, std::ios::binary) << kHeader << '\n' << kFirst << '\n' << kSecond << '\n';
    std::ofstream(folder / earlier, std::ios::binary) << HeaderWith(R"("dropped":0,"events":0)") << '\n';
    std::ofstream(folder / (later + ".0123456789abcdef0123456789abcdef.tmp"), std::ios::binary) << "{";

    const std::vector<vektools::SavedBatch> batches = vektools::ReadSaveFolder(folder);
    // Removed before the first ASSERT, which on failure would leave the test early and the folder
    // behind. The checks below need only the batches in memory.
    fs::remove_all(folder);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].file, folder / earlier);
    EXPECT_EQ(batches[1].file, folder / later);
    EXPECT_EQ(batches[1].events.size(), 2u);
    EXPECT_TRUE(batches[0].problems.empty());
    EXPECT_TRUE(batches[1].problems.empty());
}

} // namespace
