/*
 * Checks folder inspection at three depths: one JSON line, one event against its layout, and a
 * whole folder of batch files. Tables of sample events, hand-made changes and bad inputs drive the
 * parameterised tests. The samples serve twice, singly through CheckEvent and then joined by Batch
 * into files for InspectFolder. The folder tests write their files, inspect them in this process,
 * and start the real program to check its exit status and output. Several expected counts there
 * are tied to the sample table, so changing the samples changes them too.
 */
#include "folder_report.h"
#include "json_value.h"
#include "layouts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int ProcessId() {
#if defined(_WIN32)
    return ::_getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

using namespace vekinspect;

// Makes the first line of a batch. The count is a parameter, so a test can announce 3 events and
// write 1 to get a mismatch. No newline is added; a test that builds a file by hand must add it.
std::string Header(std::size_t events, std::uint64_t dropped = 0) {
    return R"({"appInfo":{"info1":"client","info2":"7.1","info3":"x64"},"dropped":)" + std::to_string(dropped) +
           R"(,"events":)" + std::to_string(events) + "}";
}

std::string Batch(const std::vector<std::string>& events, std::uint64_t dropped = 0) {
    std::string text = Header(events.size(), dropped) + "\n";
    for (const std::string& event : events) {
        text += event + "\n";
    }
    return text;
}

// One event of each layout the library writes, with the layout it must be taken for.
struct Sample {
    const char* layout;
    const char* event;
};

// The order matters in places: the first entry is the event used in the bad inputs, and the second
// is picked by its index too. The first also has the latest timestamp, which a time range taken
// from the first and last event would get wrong. Numbers inside "data" are strings, up to extremes
// such as "-2147483648".
const Sample kSamples[] = {
    {"caller's event", R"({"action":"Print","tags":["click","button","site:A"],"timestamp":1714557600000})"},
    {"caller's event", R"({"action":"","tags":[],"timestamp":1})"},
    {"caller's event", R"({"action":"Open","tags":["archiveManager","click","main menu"],"timestamp":2})"},
    {"caller's event with data", R"({"action":"Duplex","data":{"selected":"false"},"tags":["checkBox"],"timestamp":3})"},
    {"caller's event with data",
     R"({"action":"Tray","data":{"selectedItem":"Tray 2"},"tags":["x","choiceBox","site:A"],"timestamp":4})"},
    {"caller's event with data", R"({"action":"Free","data":{"":"blank","a":"1","b":"2"},"tags":["t"],"timestamp":5})"},
    {"caller's event with data", R"({"action":"Free","data":["only the empty key"],"tags":[],"timestamp":6})"},
    // A caller's button named like a cloud step stays a caller's event.
    {"caller's event", R"({"action":"Restore","tags":["click","button"],"timestamp":7})"},
    {"caller's event", R"({"action":"add server","tags":["click","tool bar"],"timestamp":7})"},
    {"view selection", R"({"action":"selectView","tags":["click","Jobs","site:A"],"timestamp":8})"},
    {"cloud account or sync step",
     R"({"action":"SignIn","data":{"result":"Success","status":"Finished","touchPoint":"PelixBlade"},"tags":["vekzuconnection"],"timestamp":9})"},
    {"cloud account or sync step",
     R"({"action":"Unknown","data":{"result":"Unknown","status":"Unknown"},"tags":["vekzuconnection"],"timestamp":10})"},
    {"cloud step", R"({"action":"ZuOnboarding","data":{"touchPoint":"ServerMenu"},"tags":["vekzuconnection"],"timestamp":11})"},
    {"cloud step", R"({"action":"Publish","data":[],"tags":["vekzuconnection"],"timestamp":12})"},
    {"cloud page redirect", R"({"action":"Redirect","data":{"url":""},"tags":["vekzuconnection"],"timestamp":13})"},
    {"server health report",
     R"({"action":"pelix health status update","tags":["pelix health status"],"data":{"":"e","Build":"9","codebase":"c","healthStatus":"ok","oem":"o","productSiebelId":"p","serialNumber":"s","url":"u","version":"v"},"timestamp":14})"},
    {"updater API update",
     R"({"action":"Pelix Update","data":{"PelixAPIInstalledVersion":"1","PelixAPIInstallingVersion":"2","codebase":"","duration":"0","kind":"PelixAPI","model":"","oem":"","productID":"","result":"success","serialNumber":""},"timestamp":15})"},
    {"updater connector installation",
     R"({"action":"Pelix Update","data":{"codebase":"","duration":"-25","kind":"PelixQor","model":"","oem":"","pelixQorAvailableVersion":"","pelixQorInstalledVersion":"","productID":"","result":"","serialNumber":"","updatedQorViaOnboarding":"yes"},"timestamp":16})"},
    {"updater patch installation",
     R"({"action":"Pelix Update","data":{"PelixAPIAvailableVersion":"","PelixAPIInstalledVersion":"","availablePatches":"","codebase":"","duration":"5","installedPatches":"a,b,c","installingPatches":"x,,y","kind":"PelixPatches","model":"","oem":"","productID":"","result":"","serialNumber":""},"timestamp":17})"},
    {"updater patch inventory",
     R"({"action":"Pelix Update","data":{"PelixAPIAvailableVersion":"","PelixAPIInstalledVersion":"","availablePatches":"","codebase":"","duration":"5","installedPatches":"a","kind":"PelixPatchInstallationInfo","model":"","oem":"","productID":"","result":"","serialNumber":""},"timestamp":18})"},
    {"updater security patch",
     R"({"action":"Pelix Update","data":{"action":"apply","kind":"PelixSecurityPatch","model":"","oem":"","productID":"","result":"","serialNumber":""},"timestamp":19})"},
    {"updater silent patch",
     R"({"action":"Pelix Update","data":{"kind":"PelixSilentPatch","model":"","oem":"","patchFile":"p.bin","productID":"","result":"","serialNumber":""},"timestamp":20})"},
    {"custom views count", R"({"action":"views tracking","tags":["jobs","site:A"],"data":{"viewsCount":""},"timestamp":21})"},
    {"filter usage", R"({"action":"filters","tags":[""],"searchfields":[],"timestamp":22})"},
    {"views usage", R"({"action":"views","tags":["jobs"],"viewfields":["name","size"],"timestamp":23})"},
    {"inline edit", R"({"action":"inline edit","tags":["jobs"],"timestamp":24})"},
    {"launch pad", R"({"action":"launchPad","tags":["","Designer"],"timestamp":25})"},
    {"job group",
     R"({"action":"Job Group Create","data":{"groupType":"Pdf","noOfImportJobs":"0","noOfPelixJobs":"-3","result":"Success"},"tags":["jobgroup","site:A"],"timestamp":26})"},
    {"job group",
     R"({"action":"Job Group Update","data":{"groupType":"Unknown","noOfImportJobs":"1","noOfPelixJobs":"2","result":"Errored"},"tags":["jobgroup"],"timestamp":27})"},
    {"advanced search",
     R"({"action":"advanced search","tags":["click"],"tags":["click","site:A"],"data":[{"column":"a","controlType":"b","query":"c"},{"column":"","controlType":"","query":""}],"timestamp":28})"},
    {"advanced search", R"({"action":"advanced search","tags":["click"],"data":[],"timestamp":29})"},
    {"server added or removed",
     R"({"action":"add server","tags":["click"],"data":{"codebase":"","name":"","oem":"","productSiebelId":"","serialNumber":"","type":"","version":""},"timestamp":30})"},
    {"server added or removed",
     R"({"action":"remove server","tags":["click"],"data":{"codebase":"c","name":"n","oem":"o","productSiebelId":"p","serialNumber":"s","type":"t","version":"v"},"timestamp":31})"},
    {"server reconnection",
     R"({"action":"auto reconnect server","tags":[""],"data":{"productSiebelId":"","retryCount":"4294967295","serialNumber":"","type":""},"timestamp":32})"},
    {"sign-on window", R"({"action":"LoginLaunch","data":{"window":""},"tags":["sso","click"],"timestamp":33})"},
    {"sign-on result", R"({"action":"LoginProcessResult","data":{"result":"Timeout"},"tags":["sso","click","site:A"],"timestamp":34})"},
    {"archive manager status",
     R"({"action":"ArchiveManagerStatusChange","data":{"enabled":"2"},"tags":["archiveManager","disabled"],"timestamp":35})"},
    {"archive location added",
     R"({"action":"AddLocationAction","data":{"path":"P","prettyName":"N","totalLocationCount":"3"},"tags":["archiveManager"],"timestamp":36})"},
    {"archive location removed",
     R"({"action":"RemoveLocationAction","data":{"path":"","totalLocationCount":"-1"},"tags":["archiveManager"],"timestamp":37})"},
    {"archive location selected",
     R"({"action":"SelectLocationAction","data":{"path":"P"},"tags":["archiveManager","choicebox","click"],"timestamp":38})"},
    {"archive location updated",
     R"({"action":"UpdateLocationAction","data":{"path":"P","prettyName":"N"},"tags":["archiveManager"],"timestamp":39})"},
    {"archive job search",
     R"({"action":"SearchJobAction","data":{"kind":"clear","queryString":"T"},"tags":["archiveManager"],"timestamp":40})"},
    {"archive page navigation",
     R"({"action":"JobsPageNavigationAction","data":{"buttonType":"","panelLocation":"P"},"tags":["archiveManager",""],"timestamp":41})"},
    {"archive job count",
     R"({"action":"LocationJobCount","data":{"count":"-2147483648","location":"L"},"tags":["archiveManager"],"timestamp":42})"},
    {"server migration start",
     R"({"action":"ServerMigrationStartEvent","data":{"codebase":"","migratingToLocation":"","model":"M","oem":"","productID":"","serialNumber":"","serverExternalArchivedJobs":"0","serverInternalArchivedJobs":"0","totalDataSize":"0"},"tags":["archiveManager"],"timestamp":43})"},
    {"server migration end",
     R"({"action":"ServerMigrationEndEvent","data":{"archiveLocation":"","codebase":"","externalFailedCount":"0","externalSuccessCount":"0","internalFailedCount":"0","internalSuccessCount":"0","migrationDurationInMilliseconds":"-1","model":"","oem":"","productID":"","serialNumber":"","status":"errored","totalDataSize":"4294967296"},"tags":["archiveManager"],"timestamp":44})"},
};

// For lines that must be JSON. One that does not parse fails the test but does not stop it; the
// value is returned all the same.
Value Parse(const std::string& line) {
    ParsedLine parsed = ParseJsonLine(line);
    EXPECT_TRUE(parsed.ok) << parsed.error << " in " << line;
    return parsed.value;
}

// Returns the first sample of the layout, so "caller's event" gives the "Print" click. An unknown
// name gives an empty string and no failure, so the caller has to notice it.
std::string SampleOf(const std::string& layout) {
    const auto sample = std::find_if(std::begin(kSamples), std::end(kSamples),
                                     [&](const Sample& s) { return s.layout == layout; });
    return sample == std::end(kSamples) ? std::string() : sample->event;
}

class LayoutSample : public ::testing::TestWithParam<Sample> {};

// An unknown action still passes here, since a word such as "Print" is the caller's own; a misfit
// fails. The layout is compared as well, which catches an event that fits, but fits the wrong
// layout.
TEST_P(LayoutSample, FitsItsLayout) {
    const Value event = Parse(GetParam().event);
    // The check of the kind below works both ways: "Print" must be unknown, while "Restore" must
    // count as known although its sample is a caller's event, because the library uses the word
    // too.
    const Verdict verdict = CheckEvent(event);
    EXPECT_NE(verdict.kind, Verdict::Kind::Misfit) << verdict.reason;
    EXPECT_EQ(verdict.layout, GetParam().layout) << verdict.reason;
    // Words of the library's own layouts are never reported as unknown.
    EXPECT_EQ(verdict.kind == Verdict::Kind::UnknownAction, !IsKnownAction(event.Find("action")->text));
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, LayoutSample, ::testing::ValuesIn(kSamples));

// Fails when a layout is added without a sample, which would leave it out of the tests that run
// over the samples.
TEST(LayoutTable, EveryLayoutHasASampleAndSortedKeys) {
    std::set<std::string> sampled;
    for (const Sample& sample : kSamples) {
        sampled.insert(sample.layout);
    }
    for (const Layout& layout : KnownLayouts()) {
        EXPECT_EQ(sampled.count(layout.name), 1u) << "no sample of " << layout.name;
        EXPECT_EQ(layout.rootKeys.front(), "action") << layout.name;
        // A layout needs one tag list for each "tags" among its root keys. The key can stand there
        // twice: an advanced search with criteria is written with two "tags" lists, and both have
        // to be described.
        EXPECT_EQ(static_cast<std::size_t>(std::count(layout.rootKeys.begin(), layout.rootKeys.end(), "tags")),
                  layout.tags.size())
            << layout.name;
    }
}

// An event of a layout, changed by hand, and what the check must say about it.
struct Change {
    const char* what;
    const char* event;
    // A part of the verdict's reason, found anywhere in it. The list of root keys quoted there
    // leaves out "timestamp", as in ("action", "tags", "data").
    const char* reason;
};

// The changes are wrong types, wrong tags, and keys added, missing, renamed or out of order. A
// broken "SignIn" is a misfit and does not pass as a caller's event with data. Callers' events are
// held to rules as well: their "data" values must be strings. The timestamp 18446744073709551615
// would fit an unsigned 64-bit integer, but only the signed range is accepted.
const Change kChanges[] = {
    {"count as a number", R"({"action":"AddLocationAction","data":{"path":"P","prettyName":"N","totalLocationCount":3},"tags":["archiveManager"],"timestamp":1})",
     R"("data" "totalLocationCount" is an integer, not a string)"},
    {"extra data key", R"({"action":"SignIn","data":{"result":"Success","status":"Finished","touchPoint":"PelixBlade","x":"1"},"tags":["vekzuconnection"],"timestamp":1})",
     R"("data" keys are ("result", "status", "touchPoint", "x"))"},
    {"data keys reordered", R"({"action":"LocationJobCount","data":{"location":"L","count":"1"},"tags":["archiveManager"],"timestamp":1})",
     "are not in ascending order"},
    {"root keys reordered", R"({"action":"add server","data":{"codebase":"","name":"","oem":"","productSiebelId":"","serialNumber":"","type":"","version":""},"tags":["click"],"timestamp":1})",
     R"(the root keys are ("action", "data", "tags") where ("action", "tags", "data"))"},
    {"timestamp as text", R"({"action":"Print","tags":["click","button"],"timestamp":"1714557600000"})",
     R"("timestamp" is a string, not an integer)"},
    {"fractional timestamp", R"({"action":"Print","tags":["click","button"],"timestamp":1.5})",
     R"("timestamp" is a fractional number)"},
    {"timestamp beyond 64 bits", R"({"action":"Print","tags":[],"timestamp":18446744073709551615})",
     "beyond 64 bits"},
    {"timestamp not last", R"({"action":"Print","timestamp":1,"tags":[]})", R"(the last key is "tags")"},
    {"action not first", R"({"tags":[],"action":"Print","timestamp":1})", R"(the first key is "tags")"},
    {"action not a string", R"({"action":7,"tags":[],"timestamp":1})", R"("action" is an integer)"},
    {"not an object", R"(["action","Print"])", "is an array, not an object"},
    {"tag not a string", R"({"action":"Print","tags":["click",1],"timestamp":1})", R"("tags" item 2 is an integer)"},
    {"updater key missing", R"({"action":"Pelix Update","data":{"kind":"PelixSilentPatch","model":"","oem":"","productID":"","result":"","serialNumber":""},"timestamp":1})",
     R"("data" keys are ("kind", "model", "oem", "productID", "result", "serialNumber") where)"},
    {"health key missing", R"({"action":"pelix health status update","tags":["pelix health status"],"data":{"codebase":"","healthStatus":"","oem":"","productSiebelId":"","serialNumber":""},"timestamp":1})",
     R"("data" lacks "version")"},
    {"cloud value as a number", R"({"action":"SignIn","data":{"result":"Success","status":2},"tags":["vekzuconnection"],"timestamp":1})",
     R"("data" "status" is an integer, not a string)"},
    {"cloud tags added", R"({"action":"SignIn","tags":["vekzuconnection"],"data":{"result":"Success","status":"Finished"},"timestamp":1})",
     "the root keys are"},
    {"advanced search with three tag lists",
     R"({"action":"advanced search","tags":["click"],"tags":["click"],"tags":["click"],"data":[],"timestamp":1})",
     "the root keys are"},
    {"advanced search without click", R"({"action":"advanced search","tags":["site:A"],"data":[],"timestamp":1})",
     "tags"},
    {"criterion key missing", R"({"action":"advanced search","tags":["click"],"tags":["click"],"data":[{"column":"a","query":"c"}],"timestamp":1})",
     R"("data" item 1 keys are ("column", "query"))"},
    {"status key renamed", R"({"action":"ArchiveManagerStatusChange","data":{"enable":"1"},"tags":["archiveManager","enabled"],"timestamp":1})",
     R"("data" keys are ("enable") where ("enabled") is expected)"},
    {"sign-on key added", R"({"action":"LoginLaunch","data":{"result":"","window":""},"tags":["sso","click","site:A"],"timestamp":1})",
     R"("data" keys are ("result", "window"))"},
    {"server keys reordered by a caller's tags", R"({"action":"remove server","data":{"codebase":""},"tags":["click"],"timestamp":1})",
     "the root keys are"},
    {"health with data first", R"({"action":"pelix health status update","data":{"codebase":"","healthStatus":"","oem":"","productSiebelId":"","serialNumber":"","version":""},"tags":["pelix health status"],"timestamp":1})",
     "the root keys are"},
    {"unknown word, unknown shape", R"({"action":"Print","extra":"x","tags":[],"timestamp":1})", "the root keys are"},
    {"caller's data not strings", R"({"action":"Print","data":{"a":["x"]},"tags":[],"timestamp":1})",
     R"("data" "a" is an array, not a string)"},
    {"caller's empty data", R"({"action":"Print","data":[],"tags":[],"timestamp":1})", R"("data" is an array)"},
    {"action twice", R"({"action":"Print","action":"Print","tags":[],"timestamp":1})", R"("action" appears 2 times)"},
};

class ChangedEvent : public ::testing::TestWithParam<Change> {};

// The kind alone would not do: an event may be refused for another fault than the one made in it,
// so the reason is searched too.
TEST_P(ChangedEvent, IsAMisfitWithItsReason) {
    const Verdict verdict = CheckEvent(Parse(GetParam().event));
    EXPECT_EQ(verdict.kind, Verdict::Kind::Misfit) << GetParam().what;
    EXPECT_NE(verdict.reason.find(GetParam().reason), std::string::npos)
        << GetParam().what << ": " << verdict.reason;
}

INSTANTIATE_TEST_SUITE_P(ByHand, ChangedEvent, ::testing::ValuesIn(kChanges));

// A reader that kept members in a map would lose the second "b" and the order. The layout check
// needs both: an advanced search can have "tags" twice, and root keys out of order are a misfit.
// The integers are the ends of the signed 64-bit range; the upper one is not exact as a double.
TEST(JsonLine, KeepsDuplicateKeysOrderAndFullIntegers) {
    const Value value = Parse(R"({"b":1,"a":[],"b":-9223372036854775808,"c":9223372036854775807})");
    ASSERT_EQ(value.members.size(), 4u);
    EXPECT_EQ(value.members[0].key, "b");
    EXPECT_EQ(value.members[1].key, "a");
    EXPECT_EQ(value.members[2].key, "b");
    EXPECT_EQ(value.members[2].value.AsInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(value.members[3].value.IsInt64());
    EXPECT_EQ(value.members[3].value.AsInt64(), std::numeric_limits<std::int64_t>::max());
}

TEST(JsonLine, RefusesWhatIsNotOneValue) {
    // The balanced brackets are wrong only for being one level too deep, and the last check of
    // this test accepts one level less, which pins the limit from both sides. The 100000 open ones
    // must end in an error and not in an exhausted stack.
    const std::vector<std::string> lines = {"",     "{",          "{} {}", "nope", "{\"a\":1,}",
                                            std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),
                                            std::string(100000, '[')};
    for (const std::string& line : lines) {
        const ParsedLine parsed = ParseJsonLine(line);
        EXPECT_FALSE(parsed.ok) << line.substr(0, 20);
        EXPECT_FALSE(parsed.error.empty());
    }
    EXPECT_TRUE(ParseJsonLine(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')).ok);
}

// A time before 1970 has to be rounded down: -1 is the last millisecond of 1969, where division
// towards zero would land in 1970. 951782400000 falls on 29 February 2000, a century year that is
// a leap year. At the 64-bit limits only the year is compared; it has nine digits, with a minus
// sign for the lowest value.
TEST(UtcText, WritesDatesAroundTheEpochAndAtTheLimits) {
    EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(UtcText(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(UtcText(1714557600123), "2024-05-01T10:00:00.123Z");
    EXPECT_EQ(UtcText(951782400000), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(UtcText(std::numeric_limits<std::int64_t>::max()).substr(0, 10), "292278994-");
    EXPECT_EQ(UtcText(std::numeric_limits<std::int64_t>::min()).substr(0, 11), "-292275055-");
}

// A fresh folder per test, removed afterwards.
class InspectFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name keep the tests apart, and the process id keeps runs at the same time
        // apart. Names of parameterised tests contain slashes, as in "EachKind/BadInputTest", so
        // for them this is a path several folders deep.
        folder_ = fs::temp_directory_path() /
                  ("vek-inspect-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                   std::to_string(ProcessId()));
        // Batches left by an earlier run with the same id would add to the counts. The parents of
        // a nested name may not exist yet, so create_directories is needed and not
        // create_directory.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Binary mode keeps "\n" as one byte on Windows and passes the invalid UTF-8 byte through
    // unchanged. The stream is a temporary, so the file is written out and closed before the next
    // statement inspects it.
    void Write(const std::string& name, const std::string& content) {
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }

    // Runs the program; returns its exit status and fills its output.
    int Run(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr) {
        // The output files lie beside the test folder and not in it, so the program does not come
        // across them while it reads the folder.
        const fs::path outFile = folder_.string() + ".out";
        const fs::path errFile = folder_.string() + ".err";
        // The arguments are passed on as they are, so a path in them must already be quoted, with
        // Quoted() or by hand. VEK_INSPECT_PROGRAM has to be a string with the path of the
        // program.
        const std::string command = std::string("\"") + VEK_INSPECT_PROGRAM + "\" " + arguments + " >\"" +
                                    outFile.string() + "\" 2>\"" + errFile.string() + "\"";
        const int status = std::system(command.c_str());
        const auto slurp = [](const fs::path& path) {
            std::ostringstream text;
            text << std::ifstream(path, std::ios::binary).rdbuf();
            return text.str();
        };
        if (out != nullptr) {
            *out = slurp(outFile);
        }
        if (err != nullptr) {
            *err = slurp(errFile);
        }
        fs::remove(outFile);
        fs::remove(errFile);
#if defined(_WIN32)
        // std::system returns the program's exit code itself.
        return status;
#else
        // Outside Windows the status is a wait status with the exit code packed into it. Exit
        // codes run from 0 to 255, so the -1 for a command that did not exit normally cannot be
        // mistaken for one.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }

    std::string Quoted() const { return "\"" + folder_.string() + "\""; }

    fs::path folder_;
};

TEST_F(InspectFolderTest, GoodFolderTablesMatchWhatWasRecorded) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::map<std::string, std::size_t> actions;
    std::size_t index = 0;
    // Samples go to the two batches in turn, the first to the batch with the lower number, and the
    // expected events per action are counted on the way. The empty action of the second sample is
    // counted like any other.
    for (const Sample& sample : kSamples) {
        (index++ % 2 == 0 ? first : second).push_back(sample.event);
        ++actions[Parse(sample.event).Find("action")->text];
    }
    // The later batch is written first, so the ascending order in the report cannot come from the
    // order of writing.
    Write("Vek20240501T100000000Z-42-0000000002.jsonl", Batch(second, 5));
    Write("Vek20240501T100000000Z-42-0000000001.jsonl", Batch(first, 2));
    Write("notes.txt", "not a batch, not looked at\n");
    // A folder is no batch file even if its name ends like one; it must be neither listed nor
    // reported as a problem.
    fs::create_directory(folder_ / "sub.jsonl");

    const Report report = InspectFolder(folder_);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(report.problems.empty()) << report.problems.front().message;
    EXPECT_TRUE(report.misfits.empty()) << report.misfits.front().reason;
    EXPECT_EQ(report.batchFiles, (std::vector<std::string>{"Vek20240501T100000000Z-42-0000000001.jsonl",
                                                           "Vek20240501T100000000Z-42-0000000002.jsonl"}));
    EXPECT_EQ(report.events, std::size(kSamples));
    EXPECT_EQ(report.dropped, 7u);
    ASSERT_TRUE(report.hasTimeRange);
    // The range is the lowest and highest timestamp, not those of the first and last event: the
    // first event of the first batch carries the highest one.
    EXPECT_EQ(report.firstTimestamp, 1);
    EXPECT_EQ(report.lastTimestamp, 1714557600000);
    EXPECT_EQ(report.eventsPerAction, actions);
    EXPECT_EQ(report.eventsPerTag.at("archiveManager"), 11u);
    EXPECT_EQ(report.eventsPerTag.at("vekzuconnection"), 5u);
    EXPECT_EQ(report.eventsPerTag.at("site:A"), 7u);
    // An event counts once for a tag: one advanced search has "click" in both of its tag lists but
    // adds 1 to these 12.
    EXPECT_EQ(report.eventsPerTag.at("click"), 12u);
    EXPECT_EQ(report.eventsPerLayout.at("updater API update"), 1u);
    EXPECT_EQ(report.eventsPerLayout.at("caller's event"), 5u);
    // Caller's words are unknown actions: listed, not faults.
    EXPECT_EQ(report.unknownActions.at("Free").events, 2u);
    // "Restore" is in the samples as a caller's button, but it is a word the library knows too, so
    // it is not listed.
    EXPECT_EQ(report.unknownActions.count("Restore"), 0u);
    EXPECT_EQ(report.unknownActions.count("SignIn"), 0u);
    EXPECT_EQ(ExitStatusOf(report), kExitGood);

    std::string out;
    ASSERT_EQ(Run("--json " + Quoted(), &out), kExitGood);
    const nlohmann::json doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc.at("batches"), 2);
    EXPECT_EQ(doc.at("events"), std::size(kSamples));
    EXPECT_EQ(doc.at("dropped"), 7);
    EXPECT_EQ(doc.at("timeRange").at("lastUtc"), "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(doc.at("eventsPerAction").get<decltype(actions)>(), actions);
    EXPECT_TRUE(doc.at("misfits").empty());
    EXPECT_TRUE(doc.at("good").get<bool>());

    ASSERT_EQ(Run(Quoted(), &out), kExitGood);
    EXPECT_NE(out.find("Batches:    2\n"), std::string::npos) << out;
    // The ten spaces depend on the longest action among the samples. With quotes that is 28 wide
    // against 25 here, which gives 3; the gap between columns adds 2, and one digit in a column 6
    // wide adds 5. A sample with a longer action would change this line.
    EXPECT_NE(out.find("  \"ServerMigrationEndEvent\"          1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Result: good"), std::string::npos);
}

TEST_F(InspectFolderTest, HandChangedEventIsReportedWithFileAndPosition) {
    std::vector<std::string> events = {SampleOf("caller's event"), SampleOf("cloud step"),
                                       SampleOf("archive location added")};
    std::string changed = events[2];
    const std::string from = R"("totalLocationCount":"3")";
    // If the sample's text changes, find gives npos and replace would throw, so the test stops
    // here with a clear failure. This also catches a layout name that SampleOf does not find.
    ASSERT_NE(changed.find(from), std::string::npos);
    changed.replace(changed.find(from), from.size(), R"("totalLocationCount":3)");
    events.push_back(changed);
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
    EXPECT_EQ(report.eventsPerAction.at("AddLocationAction"), 2u);

    std::string out;
    std::string err;
    EXPECT_EQ(Run(Quoted(), &out, &err), kExitFaults);
    EXPECT_NE(out.find("Vek-1-0000000002.jsonl:5 (event 4) \"AddLocationAction\": does not fit \"archive location "
                       "added\": \"data\" \"totalLocationCount\" is an integer, not a string"),
              std::string::npos)
        << out;
    EXPECT_NE(err.find("1 events do not fit"), std::string::npos) << err;
    EXPECT_EQ(Run("--json " + Quoted(), &out), kExitFaults);
    const nlohmann::json doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc.at("misfits").at(0).at("line"), 5);
    EXPECT_EQ(doc.at("misfits").at(0).at("event"), 4);
}

// A bad input, and what the report must say about it.
struct BadInput {
    const char* what;
    // Name and content of each file to write. The content is put down as it is, so header and
    // newlines are part of the case.
    std::vector<std::pair<std::string, std::string>> files;
    std::string file; // where the problem is reported
    // 0 when the problem concerns the folder or a whole file and not a line in it.
    std::size_t line;
    std::string message;
    // A line that is not JSON counts too, but the lines of a temporary file do not.
    std::size_t events; // event lines still read
};

// Has to stand before the table below: both are filled at start-up in the order of their
// definition, and the table builds file contents from this string.
const std::string kEvent = kSamples[0].event;

const BadInput kBadInputs[] = {
    {"empty folder", {}, "", 0, "the folder holds no batch files (*.jsonl)", 0},
    {"only other files", {{"readme.txt", "x"}}, "", 0, "the folder holds no batch files", 0},
    {"line that is not JSON", {{"b.jsonl", Header(2) + "\n" + kEvent + "\n{\"action\":\"Print\",\n"}}, "b.jsonl", 3,
     "the line is not JSON: ", 2},
    {"empty line", {{"b.jsonl", Header(2) + "\n\n" + kEvent + "\n"}}, "b.jsonl", 2, "the line is not JSON", 2},
    {"invalid UTF-8", {{"b.jsonl", Header(1) + "\n{\"action\":\"\xff\",\"tags\":[],\"timestamp\":1}\n"}}, "b.jsonl", 2,
     "the line is not JSON", 1},
    {"deep nesting", {{"b.jsonl", Header(1) + "\n" + std::string(5000, '[') + "\n"}}, "b.jsonl", 2,
     "nested deeper than 64 levels", 1},
    {"half-written temporary file",
     {{"a.jsonl", Batch({kEvent})}, {"a2.jsonl.tmp", Header(3) + "\n" + kEvent.substr(0, 10)}}, "a2.jsonl.tmp", 0,
     "a half-written batch file", 1},
    {"header missing", {{"b.jsonl", kEvent + "\n" + kEvent + "\n"}}, "b.jsonl", 1,
     "the batch header is missing: the first line is an event", 2},
    {"header not JSON", {{"b.jsonl", "{\"appInfo\":\n" + kEvent + "\n"}}, "b.jsonl", 1, "the batch header is not JSON", 1},
    {"header not an object", {{"b.jsonl", "[]\n" + kEvent + "\n"}}, "b.jsonl", 1,
     "the batch header is a array, not an object", 1},
    {"header without count", {{"b.jsonl", R"({"appInfo":{"info1":"","info2":"","info3":""},"dropped":0})" "\n"}},
     "b.jsonl", 1, "the batch header has no count \"events\"", 0},
    {"negative dropped",
     {{"b.jsonl", R"({"appInfo":{"info1":"","info2":"","info3":""},"dropped":-1,"events":0})" "\n"}}, "b.jsonl", 1,
     "the batch header has no count \"dropped\"", 0},
    {"app info incomplete", {{"b.jsonl", R"({"appInfo":{"info1":"","info3":""},"dropped":0,"events":0})" "\n"}},
     "b.jsonl", 1, "the batch header's \"appInfo\" has no string \"info2\"", 0},
    {"fewer events than counted", {{"b.jsonl", Header(3) + "\n" + kEvent + "\n"}}, "b.jsonl", 1,
     "the batch header counts 3 events but 1 event lines follow it", 1},
    {"more events than counted", {{"b.jsonl", Header(0) + "\n" + kEvent + "\n"}}, "b.jsonl", 1,
     "the batch header counts 0 events but 1 event lines follow it", 1},
    {"empty file", {{"b.jsonl", ""}}, "b.jsonl", 0, "the file is empty: no batch header", 0},
    {"cut short", {{"b.jsonl", Header(1) + "\n" + kEvent}}, "b.jsonl", 2, "the last line does not end in a newline", 1},
};

// Takes its parameter through WithParamInterface, because TestWithParam would bring in
// ::testing::Test a second time beside the one in InspectFolderTest.
class BadInputTest : public InspectFolderTest, public ::testing::WithParamInterface<BadInput> {};

// Looks for the expected problem anywhere in the list, since one bad file can give more than one.
// The status must be the one for faults and not the one for wrong use, as the folder itself could
// be read.
TEST_P(BadInputTest, IsReportedAtItsPlaceAndFails) {
    const BadInput& bad = GetParam();
    for (const auto& [name, content] : bad.files) {
        Write(name, content);
    }
    const Report report = InspectFolder(folder_);
    EXPECT_TRUE(report.folderError.empty());
    const auto found = std::find_if(report.problems.begin(), report.problems.end(), [&](const Problem& problem) {
        return problem.file == bad.file && problem.line == bad.line &&
               problem.message.find(bad.message) != std::string::npos;
    });
    EXPECT_NE(found, report.problems.end())
        << bad.what << ": " << (report.problems.empty() ? "no problem" : report.problems.front().message);
    EXPECT_EQ(report.events, bad.events) << bad.what;
    EXPECT_EQ(ExitStatusOf(report), kExitFaults);

    std::string out;
    std::string err;
    EXPECT_EQ(Run(Quoted(), &out, &err), kExitFaults) << bad.what << "\n" << err;
    EXPECT_NE(out.find(bad.message), std::string::npos) << out;
    EXPECT_EQ(Run("--json " + Quoted(), &out), kExitFaults);
    EXPECT_FALSE(nlohmann::json::parse(out).at("problems").empty());
}

INSTANTIATE_TEST_SUITE_P(EachKind, BadInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const auto& param) {
                             // googletest takes only letters, digits and underscores here, so
                             // "invalid UTF-8" becomes "invalid_UTF_8". Two cases whose texts
                             // differ only in other characters would get the same name, which it
                             // refuses. The cast is needed because isalnum is undefined for a
                             // negative char.
                             std::string name = param.param.what;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

TEST_F(InspectFolderTest, UnknownActionIsListedButNotAFault) {
    Write("b.jsonl", Batch({R"({"action":"Rotate","tags":["click","tool bar"],"timestamp":10})",
                            R"({"action":"Rotate","tags":["click","tool bar"],"timestamp":20})",
                            R"({"action":"Colour","data":{"selected":"true"},"tags":["checkBox"],"timestamp":30})"}));
    const Report report = InspectFolder(folder_);
    ASSERT_EQ(report.unknownActions.size(), 2u);
    EXPECT_EQ(report.unknownActions.at("Rotate").events, 2u);
    EXPECT_EQ(report.unknownActions.at("Rotate").firstLine, 2u);
    EXPECT_EQ(report.unknownActions.at("Colour").firstLine, 4u);
    EXPECT_TRUE(report.misfits.empty());
    std::string out;
    EXPECT_EQ(Run(Quoted(), &out), kExitGood);
    EXPECT_NE(out.find("Unknown actions"), std::string::npos) << out;
}

TEST_F(InspectFolderTest, MissingFolderAndUsageErrorsExitTwo) {
    const fs::path missing = folder_ / "missing";
    const Report report = InspectFolder(missing);
    EXPECT_NE(report.folderError.find("no such folder"), std::string::npos);
    EXPECT_EQ(ExitStatusOf(report), kExitUsage);
    Write("file.jsonl", Batch({}));
    // The path exists and holds a batch, but it is a file, and the inspection takes only a folder.
    EXPECT_NE(InspectFolder(folder_ / "file.jsonl").folderError.find("not a folder"), std::string::npos);

    std::string out;
    std::string err;
    EXPECT_EQ(Run("\"" + missing.string() + "\"", &out, &err), kExitUsage);
    EXPECT_NE(err.find("no such folder"), std::string::npos) << err;
    EXPECT_TRUE(out.empty());
    // No folder, an unknown option and two folders. The empty one is written as std::string()
    // because the braces need one common type, which a plain "" would break.
    for (const std::string& arguments : {std::string(), "--bogus " + Quoted(), Quoted() + " " + Quoted()}) {
        EXPECT_EQ(Run(arguments, &out, &err), kExitUsage) << arguments;
        EXPECT_NE(err.find("usage: vekanalytics-inspect"), std::string::npos) << err;
    }
    // Help that was asked for is no error: it goes to standard output with the good status, while
    // the usage text after a mistake goes to standard error.
    EXPECT_EQ(Run("--help", &out), kExitGood);
    EXPECT_NE(out.find("Exit status"), std::string::npos);
}

} // namespace
