/*
 * Writes batch files and count files into a fresh folder, has InspectFolder read them, and
 * compares the Report it returns with what was written. Many of the tests then run the program on
 * the same folder and look for the same facts in its text, its --json document and its exit
 * status, so the library and the command line are held to one answer. Good folders check totals,
 * order and tables; a table of bad inputs checks that each fault is reported at its file, line and
 * column. Further tests cover count files claimed for a batch, the caller's own words, the folding
 * of numbered tags and the search below a folder. The expected numbers follow from the events and
 * counts each test writes, so a changed input needs its numbers worked out again.
 */
#include "folder_report.h"
#include "hand_written_folders.h"
#include "support/case_name.h"
#include "tools/samples/layout_samples.h"
#include "vektools/saved_batch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace inspect_test;
using namespace vekinspect;
using vektools::Json;

using layoutsamples::kSamples;
using layoutsamples::Parse;
using layoutsamples::Sample;
using layoutsamples::SampleOf;

// The samples are split over two batches, and the expected tables are built from the samples
// themselves where possible. The literal counts for tags and layouts, and the total in the text
// output, depend on the sample list and change with it.
TEST_F(TempFolder, GoodFolderTablesMatchWhatWasRecorded) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::map<std::string, std::size_t> actions;
    std::size_t index = 0;
    for (const Sample& sample : kSamples) {
        (index++ % 2 == 0 ? first : second).push_back(sample.event);
        // Counted here from the parsed events, apart from the inspector, so that the later
        // comparison is with an independent result.
        ++actions[Parse(sample.event)["action"].get<std::string>()];
    }
    // Write order is by the time in the name, whatever the prefix says.
    Write("Vek20240501T100000000Z-42-0000000010.jsonl", Batch(second, 5, 4));
    // Batch takes the events, then the dropped and the removed count. With the count file the
    // totals are 5 + 2 + 1000 = 1007 dropped and 4 + 1 + 20 = 25 removed.
    Write("Zed20240501T090000000Z-42-0000000009.jsonl", Batch(first, 2, 1));
    Write("notes.txt", "not a batch, not looked at\n");
    // What a process could not save: its counts add to the headers'.
    Write("vekanalytics-0123456789abcdef0123456789abcdef-dropped-1000-removed-20.count", "dropped 1000\nremoved 20\n");
    // A folder, though its name ends like a batch file's: it must not be listed as a batch or
    // reported as a problem.
    fs::create_directory(folder_ / "sub.jsonl");

    const Report report = InspectFolder(folder_);
    // GoogleTest evaluates the streamed text only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(report.problems.empty()) << report.problems.front().message;
    EXPECT_TRUE(report.misfits.empty()) << report.misfits.front().reason;
    EXPECT_EQ(report.batchFiles, (std::vector<std::string>{"Zed20240501T090000000Z-42-0000000009.jsonl",
                                                           "Vek20240501T100000000Z-42-0000000010.jsonl"}));
    EXPECT_EQ(report.events, std::size(kSamples));
    EXPECT_EQ(report.dropped, 1007u);
    EXPECT_EQ(report.removed, 25u);
    // ASSERT stops the test here, since the next lines index into the list.
    ASSERT_EQ(report.countFiles.size(), 1u);
    EXPECT_EQ(report.countFiles[0].dropped, 1000u);
    // Recorded adds up the events still in the folder and those dropped or removed, so that
    // nothing the process recorded goes missing from the total.
    EXPECT_EQ(Recorded(report), std::size(kSamples) + 1007u + 25u);
    ASSERT_EQ(report.batches.size(), 2u);
    // Index 0 is the batch written second: the list follows the time in the name, 09:00 before
    // 10:00, and that batch carries removed 1.
    EXPECT_EQ(report.batches[0].removed, 1u);
    EXPECT_EQ(report.batches[1].batchId.size(), 32u);
    // Each call of Batch gives its header a batch id of its own; two equal ids would be reported
    // as a copied batch.
    EXPECT_NE(report.batches[0].batchId, report.batches[1].batchId);
    ASSERT_TRUE(report.hasTimeRange);
    EXPECT_EQ(report.firstTimestamp, 1);
    // In milliseconds since 1970: 1714557600000 is 2024-05-01 10:00:00 UTC, the same moment the
    // JSON document gives as text further down.
    EXPECT_EQ(report.lastTimestamp, 1714557600000);
    EXPECT_EQ(report.eventsPerAction, actions);
    EXPECT_EQ(report.eventsPerTag.at("archiveManager"), 11u);
    EXPECT_EQ(report.eventsPerTag.at("vekzuconnection"), 5u);
    EXPECT_EQ(report.eventsPerTag.at("site:A"), 7u);
    EXPECT_EQ(report.eventsPerTag.at("click"), 12u);
    EXPECT_EQ(report.eventsPerLayout.at("updater API update"), 1u);
    EXPECT_EQ(report.eventsPerLayout.at("caller's event"), 5u);
    // The caller's words are listed, not faults; the library's own words on its own layouts are not
    // the caller's.
    EXPECT_EQ(report.callerActions.at("Free").events, 2u);
    EXPECT_FALSE(report.callerActions.at("Free").libraryWord);
    EXPECT_TRUE(report.callerActions.at("Restore").libraryWord);
    EXPECT_EQ(report.callerActions.count("SignIn"), 0u);
    EXPECT_EQ(report.callerActions.count("Unknown"), 0u);
    EXPECT_EQ(ExitStatusOf(report), kExitGood);

    std::string out;
    ASSERT_EQ(Run("--json " + Quoted(), &out), kExitGood);
    const nlohmann::json doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc.at("batches"), 2);
    EXPECT_EQ(doc.at("events"), std::size(kSamples));
    EXPECT_EQ(doc.at("dropped"), 1007);
    EXPECT_EQ(doc.at("removed"), 25);
    EXPECT_EQ(doc.at("recorded"), std::size(kSamples) + 1007u + 25u);
    EXPECT_EQ(doc.at("countFiles").at(0).at("removed"), 20);
    // The batch list in the document keeps the order of report.batches, so the same index names
    // the same batch.
    EXPECT_EQ(doc.at("batchList").at(1).at("batchId"), report.batches[1].batchId);
    EXPECT_EQ(doc.at("timeRange").at("lastUtc"), "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(doc.at("eventsPerAction").get<decltype(actions)>(), actions);
    EXPECT_TRUE(doc.at("misfits").empty());
    EXPECT_TRUE(doc.at("good").get<bool>());

    ASSERT_EQ(Run(Quoted(), &out), kExitGood);
    EXPECT_NE(out.find("Batches:    2\n"), std::string::npos) << out;
    // 1078 is 46 events + 1007 dropped + 25 removed. The 46 is the number of samples, so this
    // literal must be raised when a sample is added.
    EXPECT_NE(out.find("Dropped:    1007\nRemoved:    25\nRecorded:   1078 "), std::string::npos) << out;
    // The spaces are part of the check: they pin the width of the column as well as the count.
    EXPECT_NE(out.find("  \"ServerMigrationEndEvent\"          1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Result: good"), std::string::npos);
}

// An event that is valid JSON but breaks its layout is a misfit, not a problem: it stays in the
// counts, yet the folder no longer passes.
TEST_F(TempFolder, HandChangedEventIsReportedWithFileAndPosition) {
    std::vector<std::string> events = {SampleOf("caller's event"), SampleOf("cloud step"),
                                       SampleOf("archive location added")};
    std::string changed = events[2];
    const std::string from = R"("totalLocationCount":"3")";
    // Without this check a sample that no longer holds the text would make replace throw on npos
    // instead of failing with a clear message.
    ASSERT_NE(changed.find(from), std::string::npos);
    // Dropping the quotes turns the string "3" into the integer 3, a change of type alone; the
    // line remains valid JSON.
    changed.replace(changed.find(from), from.size(), R"("totalLocationCount":3)");
    events.push_back(changed);
    // A sound batch ahead of the changed one, so the misfit's file, line and position must be
    // counted within its own file.
    Write("Vek-1-0000000001.jsonl", Batch({kSamples[1].event}));
    Write("Vek-1-0000000002.jsonl", Batch(events));

    const Report report = InspectFolder(folder_);
    ASSERT_EQ(report.misfits.size(), 1u);
    const Misfit& misfit = report.misfits.front();
    EXPECT_EQ(misfit.file, "Vek-1-0000000002.jsonl");
    EXPECT_EQ(misfit.line, 5u);
    EXPECT_EQ(misfit.event, 4u);
    EXPECT_EQ(misfit.action, "AddLocationAction");
    EXPECT_EQ(misfit.layout, "archive location added");
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.events, 5u); // the misfit is still counted
    // The untouched event and its changed copy share the action, and both count.
    EXPECT_EQ(report.eventsPerAction.at("AddLocationAction"), 2u);

    std::string out;
    std::string err;
    EXPECT_EQ(Run(Quoted(), &out, &err), kExitFaults);
    EXPECT_NE(out.find("Vek-1-0000000002.jsonl:5 (event 4) \"AddLocationAction\": does not fit \"archive location "
                       "added\": \"data\" \"totalLocationCount\" is an integer, not a string"),
              std::string::npos)
        << out;
    // The summary of what is wrong goes to standard error, while the place of each misfit is in
    // the report on standard output.
    EXPECT_NE(err.find("1 events do not fit"), std::string::npos) << err;
    EXPECT_EQ(Run("--json " + Quoted(), &out), kExitFaults);
    const nlohmann::json doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc.at("misfits").at(0).at("line"), 5);
    EXPECT_EQ(doc.at("misfits").at(0).at("event"), 4);
}

// A bad input, and what the report must say about it.
struct BadInput {
    const char* name;
    // Name and content of each file, written in this order. An empty list leaves the folder empty.
    std::vector<std::pair<std::string, std::string>> files;
    std::string file; // where the problem is reported
    std::size_t line;
    std::size_t column; // 0: none known
    // A part of the message is enough, so a case need not repeat the wording that follows, such as
    // the JSON parser's.
    std::string message;
    // A line after the header counts even if it cannot be parsed: in LineThatIsNotJson one good
    // and one broken line make 2. When the header is missing, the first line counts as an event as
    // well.
    std::size_t events; // event lines still read
};

const std::string kEvent = kSamples[0].event;

// Built once and written under two names, so both files carry the same batch id. Two calls of
// Batch would give two ids and no copy to report.
const std::string kCopied = Batch({kEvent});

// Columns count from 1. In LineThatIsNotJson the broken line has 18 characters, so the parser
// fails at column 19, just past its end; in InvalidUtf8 the bad byte follows 11 characters and
// stands at column 12. Faults found in a line that did parse, such as a header without a count,
// have column 0. The half-written file adds no event, so its case counts the one in a.jsonl, while
// both copies in CopiedBatch count.
const BadInput kBadInputs[] = {
    {"EmptyFolder", {}, "", 0, 0, "the folder holds no batch files (*.jsonl), nor does any folder below it", 0},
    // "Vek.count" is not a name the engine writes (its count files start "vekanalytics-").
    {"OnlyOtherFiles", {{"readme.txt", "x"}, {"Vek.count", "2\n"}}, "", 0, 0, "the folder holds no batch files", 0},
    {"LineThatIsNotJson",
     {{"b.jsonl", Header(2) + "\n" + kEvent + "\n{\"action\":\"Print\",\n"}},
     "b.jsonl",
     3,
     19,
     "the line is not JSON: syntax error",
     2},
    {"EmptyLine", {{"b.jsonl", Header(2) + "\n\n" + kEvent + "\n"}}, "b.jsonl", 2, 1, "the line is not JSON", 2},
    {"InvalidUtf8",
     {{"b.jsonl", Header(1) + "\n{\"action\":\"\xff\",\"tags\":[],\"timestamp\":1}\n"}},
     "b.jsonl",
     2,
     12,
     "the line is not JSON",
     1},
    {"DeepNesting",
     {{"b.jsonl", Header(1) + "\n" + std::string(5000, '[') + "\n"}},
     "b.jsonl",
     2,
     0,
     "nested deeper than 64 levels",
     1},
    {"RepeatedKey",
     {{"b.jsonl", Header(1) + "\n{\"action\":\"Print\",\"action\":\"Print\",\"tags\":[],\"timestamp\":1}\n"}},
     "b.jsonl",
     2,
     0,
     "the key \"action\" appears twice in one object",
     1},
    {"AdvancedSearchWithThreeTagLists",
     {{"b.jsonl",
       Header(1) + "\n" +
           R"({"action":"advanced search","tags":["click"],"tags":["click"],"tags":["click"],"data":[],"timestamp":1})" +
           "\n"}},
     "b.jsonl",
     2,
     0,
     "the key \"tags\" appears twice in one object",
     1},
    {"HalfWrittenTemporaryFile",
     {{"a.jsonl", Batch({kEvent})},
      {"a2.jsonl.0123456789abcdef0123456789abcdef.tmp", Header(3) + "\n" + kEvent.substr(0, 10)}},
     "a2.jsonl.0123456789abcdef0123456789abcdef.tmp",
     0,
     0,
     "a half-written batch file",
     1},
    {"CopiedBatch",
     {{"a-1-0000000001.jsonl", kCopied}, {"a-1-0000000002.jsonl", kCopied}},
     "a-1-0000000002.jsonl",
     1,
     0,
     "is also that of a-1-0000000001.jsonl",
     2},
    {"HeaderMissing",
     {{"b.jsonl", kEvent + "\n" + kEvent + "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header is missing: the first line is an event",
     2},
    {"HeaderNotJson",
     {{"b.jsonl", "{\"appInfo\":\n" + kEvent + "\n"}},
     "b.jsonl",
     1,
     12,
     "the batch header is not JSON",
     1},
    {"HeaderNotAnObject",
     {{"b.jsonl", "[]\n" + kEvent + "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header is an array, not an object",
     1},
    {"HeaderWithoutCount",
     {{"b.jsonl", R"({"appInfo":{"info1":"","info2":"","info3":""},"dropped":0})"
                  "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header has no count \"events\"",
     0},
    {"NegativeDropped",
     {{"b.jsonl", R"({"appInfo":{"info1":"","info2":"","info3":""},"dropped":-1,"events":0})"
                  "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header has no count \"dropped\"",
     0},
    {"AppInfoIncomplete",
     {{"b.jsonl", R"({"appInfo":{"info1":"","info3":""},"dropped":0,"events":0})"
                  "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header's \"appInfo\" has no string \"info2\"",
     0},
    {"BatchIdNotHex",
     {{"b.jsonl", R"({"appInfo":{"info1":"","info2":"","info3":""},"batchId":"x","dropped":0,"removed":0,"events":0})"
                  "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header's \"batchId\" is not 32 lower-case hex digits",
     0},
    {"BatchIdANumber",
     {{"b.jsonl", R"({"appInfo":{"info1":"","info2":"","info3":""},"batchId":2,"dropped":0,"removed":0,"events":0})"
                  "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header's \"batchId\" is not 32 lower-case hex digits",
     0},
    {"HeaderWithoutBatchId",
     {{"b.jsonl", R"({"appInfo":{"info1":"","info2":"","info3":""},"dropped":0,"removed":0,"events":0})"
                  "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header lacks \"batchId\"",
     0},
    {"HeaderWithoutRemoved",
     {{"b.jsonl",
       R"({"appInfo":{"info1":"","info2":"","info3":""},"batchId":"0123456789abcdef0123456789abcdef","dropped":0,"events":0})"
       "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header lacks the count \"removed\"",
     0},
    {"HeaderMembersReordered",
     {{"b.jsonl",
       R"({"batchId":"0123456789abcdef0123456789abcdef","appInfo":{"info1":"","info2":"","info3":""},"future":1,"dropped":0,"removed":0,"events":0})"
       "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header's members stand in the order \"batchId\", \"appInfo\", \"dropped\"",
     0},
    {"SettingsAfterEvents",
     {{"b.jsonl",
       R"({"format":2,"engine":"0.1.0","appInfo":{"info1":"","info2":"","info3":""},"batchId":"0123456789abcdef0123456789abcdef","dropped":0,"removed":0,"events":0,"settings":{}})"
       "\n"}},
     "b.jsonl",
     1,
     0,
     "\"dropped\", \"removed\", \"events\", \"settings\", not \"format\", \"engine\", \"appInfo\", \"batchId\", \"dropped\", \"removed\", \"settings\", \"events\"",
     0},
    {"FewerEventsThanCounted",
     {{"b.jsonl", Header(3) + "\n" + kEvent + "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header counts 3 events but 1 event lines follow it",
     1},
    {"MoreEventsThanCounted",
     {{"b.jsonl", Header(0) + "\n" + kEvent + "\n"}},
     "b.jsonl",
     1,
     0,
     "the batch header counts 0 events but 1 event lines follow it",
     1},
    {"EmptyFile", {{"b.jsonl", ""}}, "b.jsonl", 0, 0, "the file is empty: damaged by a power cut", 0},
    {"NulFilledFile",
     {{"b.jsonl", std::string(4096, '\0')}},
     "b.jsonl",
     0,
     0,
     "the file holds only NUL bytes: damaged by a power cut",
     0},
    {"CountFileCutShort",
     {{"a-1-0000000001.jsonl", Header(0) + "\n"}, {"vekanalytics-1.count", "dropped 3\n"}},
     "vekanalytics-1.count",
     0,
     0,
     "a count file whose counts cannot be read",
     0},
    {"CutShort",
     {{"b.jsonl", Header(1) + "\n" + kEvent}},
     "b.jsonl",
     2,
     0,
     "the last line does not end in a newline",
     1},
};

// Prints the name alone: the contents hold thousands of brackets or NUL bytes in some cases and
// would bury the failure message.
void PrintTo(const BadInput& bad, std::ostream* out) { *out << bad.name; }

// TempFolder supplies the folder and GoogleTest's test base, WithParamInterface adds the parameter
// without a second base.
class BadInputTest : public TempFolder, public ::testing::WithParamInterface<BadInput> {};

// The same fault must show in four places: the Report, the exit status, the text output and the
// JSON document.
TEST_P(BadInputTest, IsReportedAtItsPlaceAndFails) {
    const BadInput& bad = GetParam();
    for (const auto& [name, content] : bad.files) {
        Write(name, content);
    }
    const Report report = InspectFolder(folder_);
    EXPECT_TRUE(report.folderError.empty());
    // Looks for one problem that matches in place and message. The input may cause other problems
    // too, and their number is not checked.
    const auto found = std::find_if(report.problems.begin(), report.problems.end(), [&](const Problem& problem) {
        return problem.file == bad.file && problem.line == bad.line && problem.column == bad.column &&
               problem.message.find(bad.message) != std::string::npos;
    });
    EXPECT_NE(found, report.problems.end())
        << bad.name << ": " << (report.problems.empty() ? "no problem" : report.problems.front().message);
    // The event count is checked for bad inputs too: a fault must not stop the inspector from
    // counting the lines it can still see.
    EXPECT_EQ(report.events, bad.events) << bad.name;
    EXPECT_EQ(ExitStatusOf(report), kExitFaults);

    std::string out;
    std::string err;
    EXPECT_EQ(Run(Quoted(), &out, &err), kExitFaults) << bad.name << "\n" << err;
    // Place builds the expected position from file, line and column, which saves the table from
    // spelling it out for each case.
    EXPECT_NE(out.find("  " + Place(bad.file, bad.line, bad.column) + ": "), std::string::npos) << out;
    EXPECT_NE(out.find(bad.message), std::string::npos) << out;
    EXPECT_EQ(Run("--json " + Quoted(), &out), kExitFaults);
    const nlohmann::json problems = nlohmann::json::parse(out).at("problems");
    // at() throws on a missing key, so the document must give line and column even where they are
    // 0.
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const nlohmann::json& problem) {
        return problem.at("file") == bad.file && problem.at("line") == bad.line && problem.at("column") == bad.column;
    })) << problems.dump();
}

INSTANTIATE_TEST_SUITE_P(EachKind, BadInputTest, ::testing::ValuesIn(kBadInputs), vektest::CaseName());

// A count file claimed for a batch: the batch's header reports its counts while that batch is in
// the folder; without it, the file counts as a plain one.
struct ClaimCase {
    // Also the suffix of the test's name, by way of CaseName.
    const char* name;
    const char* countFile;
    bool batchSaved; // false: the batch is only half-written, its header not yet counted
    // When true, the saved header speaks for these counts, and adding the file's 5 and 1 as well
    // would count them twice.
    bool reported;   // by the saved batch's header: the file counts no more
};

// Adds the file name, since the cases differ mainly in how that name is written.
void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.name << " (" << c.countFile << ")"; }

// The names in kClaims that claim this batch spell the id out, so the two must be changed
// together.
constexpr char kClaimedBatchId[] = "00000000000000000000000000c1a1a1";

// A claim holds when the id after "-in-" equals the id of a saved batch exactly: another last
// digit, upper-case letters or a missing digit leave a plain count file. The counts may be absent
// from the name, as in the last case, because the text of the file carries them too.
const ClaimCase kClaims[] = {
    {"ClaimWithItsBatchPresent",
     "vekanalytics-0123456789abcdef0123456789abcdef-dropped-5-removed-1-in-00000000000000000000000000c1a1a1.count",
     true, true},
    {"ClaimWithItsBatchHalfWritten",
     "vekanalytics-0123456789abcdef0123456789abcdef-dropped-5-removed-1-in-00000000000000000000000000c1a1a1.count",
     false, false},
    {"ClaimForAnAbsentBatch",
     "vekanalytics-0123456789abcdef0123456789abcdef-dropped-5-removed-1-in-00000000000000000000000000c1a1a2.count",
     true, false},
    {"PlainCountFile", "vekanalytics-0123456789abcdef0123456789abcdef-dropped-5-removed-1.count", true, false},
    {"ClaimInUpperCaseHex",
     "vekanalytics-0123456789abcdef0123456789abcdef-dropped-5-removed-1-in-00000000000000000000000000C1A1A1.count",
     true, false},
    {"ClaimIdCutShort",
     "vekanalytics-0123456789abcdef0123456789abcdef-dropped-5-removed-1-in-0000000000000000000000000c1a1a1.count", true,
     false},
    {"ClaimCountsInTextOnly", "vekanalytics-0123456789abcdef0123456789abcdef-in-00000000000000000000000000c1a1a1.count",
     true, true},
};

class ClaimedCountFile : public TempFolder, public ::testing::WithParamInterface<ClaimCase> {};

// Each case writes the claimed batch, saved or half-written, beside the same counts, so the totals
// show whether the count file was added to them.
TEST_P(ClaimedCountFile, CountsOnlyWhenNoBatchReportsIt) {
    const ClaimCase& c = GetParam();
    // The header is written by hand because the case needs this very batch id, while Batch chooses
    // its own.
    const std::string batch = std::string(R"({"appInfo":{"info1":"client","info2":"7.1","info3":"x64"},"batchId":")") +
                              kClaimedBatchId + R"(","dropped":2,"removed":0,"events":0})" + "\n";
    // The content is the same either way; the name alone makes it a saved batch or a temporary
    // one.
    Write(c.batchSaved ? "Vek20240501T100000000Z-42-0000000001.jsonl"
                       : "Vek20240501T100000000Z-42-0000000001.jsonl.0123456789abcdef0123456789abcdef.tmp",
          batch);
    // An empty batch with no counts, so the folder holds a batch file in every case and the totals
    // stay as they are.
    Write("Vek20240501T090000000Z-42-0000000000.jsonl", Batch({}));
    Write(c.countFile, "dropped 5\nremoved 1\n");

    const Report report = InspectFolder(folder_);
    // The saved header carries dropped 2; the count file dropped 5, removed 1.
    EXPECT_EQ(report.dropped, (c.batchSaved ? 2u : 0u) + (c.reported ? 0u : 5u));
    // The cases come out as follows: claimed and saved gives 2 dropped and 0 removed, claimed but
    // half-written gives 5 and 1, and a saved batch beside a file that does not claim it gives 2 +
    // 5 = 7 and 1.
    EXPECT_EQ(report.removed, c.reported ? 0u : 1u);
    EXPECT_EQ(report.countFiles.size(), c.reported ? 0u : 1u);
    // The half-written batch may be reported as a problem, so the list need not be empty; what
    // matters is that the count file is not among them.
    for (const Problem& problem : report.problems) {
        EXPECT_NE(problem.file, c.countFile) << problem.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Claims, ClaimedCountFile, ::testing::ValuesIn(kClaims), vektest::CaseName());

// Whether a word is the caller's depends on the event it stands in, not on the word: "Unknown" on
// a button is the caller's, on a connection event it is the library's.
TEST_F(TempFolder, CallersWordsAreListedApartFromTheLibrarysOwn) {
    Write(
        "b.jsonl",
        Batch(
            {R"({"action":"Rotate","tags":["click","tool bar"],"timestamp":10})",
             R"({"action":"Rotate","tags":["click","tool bar"],"timestamp":20})",
             R"({"action":"Colour","data":{"selected":"true"},"tags":["checkBox"],"timestamp":30})",
             // A button the caller named like one of the library's words.
             R"({"action":"Unknown","tags":["click","button"],"timestamp":40})",
             // The library's own event with that word.
             R"({"action":"Unknown","data":{"result":"Unknown","status":"Unknown"},"tags":["vekzuconnection"],"timestamp":50})"}));
    const Report report = InspectFolder(folder_);
    ASSERT_EQ(report.callerActions.size(), 3u);
    EXPECT_EQ(report.callerActions.at("Rotate").events, 2u);
    EXPECT_EQ(report.callerActions.at("Rotate").firstLine, 2u);
    EXPECT_EQ(report.callerActions.at("Colour").firstLine, 4u);
    EXPECT_EQ(report.callerActions.at("Unknown").events, 1u);
    EXPECT_EQ(report.callerActions.at("Unknown").firstLine, 5u);
    EXPECT_TRUE(report.callerActions.at("Unknown").libraryWord);
    EXPECT_EQ(report.eventsPerAction.at("Unknown"), 2u);
    EXPECT_TRUE(report.misfits.empty());

    std::string out;
    EXPECT_EQ(Run(Quoted(), &out), kExitGood);
    const std::size_t table = out.find("The caller's own action words");
    ASSERT_NE(table, std::string::npos) << out;
    // The search starts at the table's heading, so a row for "Unknown" in an earlier table cannot
    // satisfy it.
    EXPECT_NE(out.find("\"Unknown\"       1  b.jsonl:5   also one of the library's words\n", table), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Unknown actions"), std::string::npos) << out;
    ASSERT_EQ(Run("--json " + Quoted(), &out), kExitGood);
    const nlohmann::json doc = nlohmann::json::parse(out);
    // "unknownActions" keeps its meaning: the caller's words the library has no layout for.
    ASSERT_EQ(doc.at("unknownActions").size(), 2u);
    // Colour and Rotate, in order of the word and not of the file, so Rotate has index 1.
    // "Unknown" is left out because the library has a layout with that word.
    EXPECT_EQ(doc.at("unknownActions").at(1).at("action"), "Rotate");
    ASSERT_EQ(doc.at("callerActions").size(), 3u);
    EXPECT_EQ(doc.at("callerActions").at(2).at("action"), "Unknown");
    // The third entry is the one word that is missing from "unknownActions"; this flag tells it
    // apart.
    EXPECT_TRUE(doc.at("callerActions").at(2).at("libraryWord").get<bool>());
}

// Numbered tags would fill the table with one row each, so the text output folds them into a
// group, while the Report and the JSON document keep each tag.
TEST_F(TempFolder, TagsThatDifferOnlyInATrailingNumberAreFolded) {
    std::vector<std::string> events;
    for (int round = 0; round < 24; ++round) {
        // The first raw string ends after "round " with its space, and the number goes between the
        // two pieces, giving tags "round 0" to "round 23".
        events.push_back(R"({"action":"Deal","tags":["click","round )" + std::to_string(round) +
                         R"("],"timestamp":1})");
    }
    // Two rounds on one event count once; a lone numbered tag and "x64" stay as they are.
    events.push_back(R"({"action":"Deal","tags":["round 1","round 2","level 3","x64"],"timestamp":1})");
    Write("b.jsonl", Batch(events));
    const Report report = InspectFolder(folder_);
    const std::map<std::string, TagGroup> groups = TagGroups(report);
    // "level 3" has a pattern but no second tag to share it, and "x64" has no pattern, so neither
    // forms a group.
    ASSERT_EQ(groups.size(), 1u);
    // One for each of the 24 rounds and one for the last event, which has two of the tags but is a
    // single event: 25, where adding up the tags would give 26.
    EXPECT_EQ(groups.at("round *").events, 25u);
    EXPECT_EQ(groups.at("round *").tags, 24u);
    // Once in its own round and once in the last event: the per-tag counts are not folded.
    EXPECT_EQ(report.eventsPerTag.at("round 1"), 2u);

    std::string out;
    ASSERT_EQ(Run(Quoted(), &out), kExitGood);
    EXPECT_NE(out.find("  \"round *\"      25    24\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  \"level 3\"       1\n"), std::string::npos) << out;
    // A tag that went into a group has no row of its own.
    EXPECT_EQ(out.find("\"round 7\""), std::string::npos) << out;
    // --all-tags does the reverse: each tag gets its row and the group's row is gone.
    ASSERT_EQ(Run("--all-tags " + Quoted(), &out), kExitGood);
    EXPECT_NE(out.find("  \"round 7\"        1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"round *\""), std::string::npos) << out;
    ASSERT_EQ(Run("--json " + Quoted(), &out), kExitGood);
    const nlohmann::json doc = nlohmann::json::parse(out);
    // "click", 24 rounds, "level 3" and "x64" make 27. The document gives the full table and the
    // groups side by side.
    EXPECT_EQ(doc.at("eventsPerTag").size(), 27u);
    EXPECT_EQ(doc.at("tagGroups").at("round *").at("tags"), 24);
}

struct PatternCase {
    const char* name;
    const char* tag;
    // The tag with its trailing number replaced by "*", or empty when the tag has no number to
    // fold.
    const char* pattern;
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.name << " (" << c.tag << ")"; }

// The number must end the tag and must not follow a letter: "x64" is a word of its own, and "3
// rounds" has its number in front. A tag that is a number from start to end becomes "*".
const PatternCase kPatterns[] = {
    {"AfterASpace", "round 17", "round *"},
    {"AfterPunctuation", "page-2", "page-*"},
    {"WholeTag", "42", "*"},
    {"AfterALetter", "x64", ""},
    {"NoNumber", "site:A", ""},
    {"NumberInside", "3 rounds", ""},
    {"Empty", "", ""},
};

// Calls a plain function on a string, so it needs no folder and uses TestWithParam directly.
class TagPatternOf : public ::testing::TestWithParam<PatternCase> {};

TEST_P(TagPatternOf, ReplacesOnlyATrailingNumber) { EXPECT_EQ(TagPattern(GetParam().tag), GetParam().pattern); }

INSTANTIATE_TEST_SUITE_P(Tags, TagPatternOf, ::testing::ValuesIn(kPatterns), vektest::CaseName());

// Given a folder above the save folders, the inspector names them but reads nothing, and the
// result is a fault; --recursive reads them all as one report.
TEST_F(TempFolder, DriveFolderNamesTheSaveFoldersBelowIt) {
    const fs::path session = folder_ / "ProgramData" / "tolVANE" / "VekSession";
    const fs::path other = folder_ / "ProgramData" / "tolVANE" / "Other";
    // The folders must exist first, since opening an ofstream does not create them.
    fs::create_directories(session);
    fs::create_directories(other);
    std::ofstream(session / "Vek20240501T100000000Z-7-0000000001.jsonl", std::ios::binary) << Batch({kEvent});
    // Two events and 3 dropped. With the session's single event and the count file's 1 dropped,
    // the recursive run finds 3 events and 4 dropped.
    std::ofstream(other / "20240501T100000000Z-8-0000000001.jsonl", std::ios::binary) << Batch({kEvent, kEvent}, 3);
    // A count file that carries its counts in its text only.
    std::ofstream(other / "vekanalytics-0123456789abcdef0123456789abcdef.count", std::ios::binary)
        << "dropped 1\nremoved 0\n";

    const Report named = InspectFolder(folder_);
    // Paths are relative to the inspected folder, written with '/', and sorted, so "Other" comes
    // first though it was created second.
    EXPECT_EQ(named.saveFolders,
              (std::vector<std::string>{"ProgramData/tolVANE/Other", "ProgramData/tolVANE/VekSession"}));
    EXPECT_TRUE(named.batchFiles.empty());
    // A folder without batches of its own must not pass as good, even though sound ones lie below
    // it.
    EXPECT_EQ(ExitStatusOf(named), kExitFaults);
    std::string out;
    std::string err;
    EXPECT_EQ(Run(Quoted(), &out, &err), kExitFaults);
    EXPECT_NE(out.find("save folders below it: ProgramData/tolVANE/Other, ProgramData/tolVANE/VekSession"),
              std::string::npos)
        << out;

    // The option is set by position: true is what --recursive sets on the command line.
    const Report all = InspectFolder(folder_, Options{true});
    EXPECT_EQ(all.batchFiles,
              (std::vector<std::string>{"ProgramData/tolVANE/Other/20240501T100000000Z-8-0000000001.jsonl",
                                        "ProgramData/tolVANE/VekSession/Vek20240501T100000000Z-7-0000000001.jsonl"}));
    EXPECT_EQ(all.events, 3u);
    EXPECT_EQ(all.dropped, 4u);
    EXPECT_TRUE(all.problems.empty()) << all.problems.front().message;
    EXPECT_EQ(Run("--recursive --json " + Quoted(), &out), kExitGood);
    EXPECT_EQ(nlohmann::json::parse(out).at("events"), 3);
    // A save folder itself reads the same with or without --recursive.
    EXPECT_EQ(InspectFolder(session, Options{true}).batchFiles, InspectFolder(session).batchFiles);
}

// Every batch file taken away or removed, their counts carried in count files: a folder of
// count files alone is sound, its counts read (one claimed for a batch that is gone counts), and
// --recursive finds it as a save folder.
TEST_F(TempFolder, CountFilesAloneAreASaveFolder) {
    // A folder below folder_, so that the test can inspect it directly and then find it from
    // above.
    const fs::path carried = folder_ / "carried";
    fs::create_directories(carried);
    std::ofstream(carried / "vekanalytics-0123456789abcdef0123456789abcdef-dropped-4-removed-300.count")
        << "dropped 4\nremoved 300\n";
    std::ofstream(carried /
                  ("vekanalytics-0123456789abcdef0123456789abcdee-dropped-1-removed-20-in-" + NextBatchId() + ".count"))
        << "dropped 1\nremoved 20\n";

    // No batch file is here, yet no problem is expected: the complaint about a folder without
    // batches does not apply once count files are found.
    const Report report = InspectFolder(carried);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front().message;
    EXPECT_EQ(report.events, 0u);
    // The second file claims a batch that was never written, so no header reports its counts and
    // they are added: 4 + 1 dropped, 300 + 20 removed.
    EXPECT_EQ(report.dropped, 5u);
    EXPECT_EQ(report.removed, 320u);
    EXPECT_EQ(report.countFiles.size(), 2u);
    EXPECT_EQ(ExitStatusOf(report), kExitGood);
    std::string out;
    EXPECT_EQ(Run("--json \"" + carried.string() + "\"", &out), kExitGood);
    // 0 events + 5 dropped + 320 removed.
    EXPECT_EQ(nlohmann::json::parse(out).at("recorded"), 325);

    // Seen from above, the count files alone are enough to make "carried" a save folder, and its
    // totals are the same.
    const Report below = InspectFolder(folder_, Options{true});
    EXPECT_EQ(below.saveFolders, std::vector<std::string>{"carried"});
    EXPECT_EQ(below.removed, 320u);
    EXPECT_TRUE(below.problems.empty()) << below.problems.front().message;
}

// A path that cannot be inspected comes back as folderError in the Report, which turns the exit
// status into the usage one instead of the one for faults.
TEST_F(TempFolder, MissingFolderIsAUsageError) {
    const fs::path missing = folder_ / "missing";
    const Report report = InspectFolder(missing);
    EXPECT_NE(report.folderError.find("no such folder"), std::string::npos);
    EXPECT_EQ(ExitStatusOf(report), kExitUsage);
    // The path exists this time but is a file, which has a message of its own.
    Write("file.jsonl", Batch({}));
    EXPECT_NE(InspectFolder(folder_ / "file.jsonl").folderError.find("not a folder"), std::string::npos);
}

} // namespace
