// The session's check against a real save folder: the library records every sample once, then
// each case alters one line (or none) of a copy and checks the copy.

#include "sample_calls.h"
#include "session_check.h"

#include "support/case_name.h"

#include "VekAnalytics/VekAnalytics.h"
#include "vektools/batch_files.h"
#include "vektools/system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vektools::Json;

const char* const kFolderName = "VekSession";
// Used both to start the recording and to fill the expectation, so the two agree. The last test
// swaps info3 for "another", which must remain different from the value here.
const VekAnalytics::AppInfo kAppInfo{"session check", "1", "test"};

// Milliseconds since the system clock's epoch, the scale on which the events' timestamps are
// compared with earliest and latest.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The process id keeps test processes that run side by side out of each other's folders. Within
// one process the path is the same at each call, so it need not be stored.
fs::path WorkFolder() {
    return fs::temp_directory_path() / ("vek-session-check-" + std::to_string(vektools::ProcessId()));
}

// The lines that replace the line of the sample "AdvancedSearch".
using Alteration = std::vector<std::string> (*)(const std::string& line);

// Relies on Json keeping its members in insertion order: the line is parsed and written again, and
// members the change leaves alone must stay in place.
std::string Altered(const std::string& line, void (*change)(Json&)) {
    Json event = Json::parse(line);
    change(event);
    return event.dump();
}

// Edits the text itself, for faults a Json value cannot hold, such as the same key twice. Only the
// first occurrence is replaced, and a line without it comes back unchanged.
std::string Replaced(std::string line, const std::string& from, const std::string& to) {
    const std::size_t at = line.find(from);
    return at == std::string::npos ? line : line.replace(at, from.size(), to);
}

// A changed line can be pointed at by file and line number. A removed line has no place left, and
// of two identical lines neither is wrong in itself, so there the problem must name the sample.
enum class Named { Line, Sample };

struct AlterationCase {
    const char* name;
    Alteration alter;
    bool passes;
    // What the problems name: the altered line's place, or the sample that lost its event.
    Named named;
};

void PrintTo(const AlterationCase& c, std::ostream* out) { *out << c.name; }

const AlterationCase kCases[] = {
    {"Unaltered", [](const std::string& line) { return std::vector<std::string>{line}; }, true, Named::Line},
    {"QueryChanged",
     [](const std::string& line) {
         return std::vector<std::string>{Altered(line, [](Json& e) { e["data"][0]["query"] = "reports"; })};
     },
     false, Named::Line},
    {"SecondColumnEmptied",
     [](const std::string& line) {
         // Needs a sample with two criteria. An empty column still fits the layout, as
         // AdvancedSearch1 in the layout samples shows, so it takes a comparison with the expected
         // event to notice this.
         return std::vector<std::string>{Altered(line, [](Json& e) { e["data"][1]["column"] = ""; })};
     },
     false, Named::Line},
    {"CommonTagMissing",
     [](const std::string& line) {
         return std::vector<std::string>{Altered(line, [](Json& e) { e["tags"] = Json::array({"click"}); })};
     },
     false, Named::Line},
    {"TagsTwice",
     [](const std::string& line) {
         // Puts a second member in front of the real one, giving "tags":["click"],"tags":[...].
         // The search text has no space after the colon, so it matches only compact JSON.
         return std::vector<std::string>{Replaced(line, "\"tags\":", "\"tags\":[\"click\"],\"tags\":")};
     },
     false, Named::Line},
    {"MembersReordered",
     [](const std::string& line) {
         return std::vector<std::string>{Altered(line, [](Json& e) {
             // A copy, since erase destroys the member. Adding "tags" again puts it behind "data",
             // and "timestamp" is then moved behind both, so the order of "tags" and "data" is the
             // only difference.
             const Json tags = e["tags"];
             e.erase("tags");
             const Json time = e["timestamp"];
             e.erase("timestamp");
             e["tags"] = tags;
             e["timestamp"] = time;
         })};
     },
     false, Named::Line},
    {"ActionWordChanged",
     [](const std::string& line) {
         return std::vector<std::string>{Altered(line, [](Json& e) { e["action"] = "Advanced search"; })};
     },
     false, Named::Line},
    {"MemberAdded",
     [](const std::string& line) {
         return std::vector<std::string>{Altered(line, [](Json& e) {
             // The timestamp is taken out and put back so that it remains the last member and
             // "extra" is the sole fault.
             const Json time = e["timestamp"];
             e.erase("timestamp");
             e["extra"] = "x";
             e["timestamp"] = time;
         })};
     },
     false, Named::Line},
    {"TimestampAsText",
     [](const std::string& line) {
         return std::vector<std::string>{Altered(line, [](Json& e) { e["timestamp"] = e["timestamp"].dump(); })};
     },
     false, Named::Line},
    {"TimestampBeforeTheRun",
     [](const std::string& line) {
         // Still an integer, so its type is right and only the expectation's earliest time rules
         // it out.
         return std::vector<std::string>{Altered(line, [](Json& e) { e["timestamp"] = 0; })};
     },
     false, Named::Line},
    {"LineRemoved", [](const std::string&) { return std::vector<std::string>{}; }, false, Named::Sample},
    {"LineTwice",
     [](const std::string& line) {
         return std::vector<std::string>{line, line};
     },
     false, Named::Sample},
};

// Serves both TEST_P and TEST_F, which GoogleTest treats as two suites. The set-up therefore runs
// once for each when both are in one process, and has to work a second time. The TEST_F tests have
// no parameter and must not call GetParam.
class SessionCheck : public ::testing::TestWithParam<AlterationCase> {
protected:
    // Every sample once, in one save folder, shared by the cases of this process.
    static void SetUpTestSuite() {
        // Clears what the other suite, or an earlier process with the same id, may have left. Old
        // batches would add to the counts.
        fs::remove_all(WorkFolder());
        const fs::path drive = WorkFolder() / "drive";
        fs::create_directories(drive);
        saved_ = vektools::StartSampleRecording(drive.string(), kFolderName, kAppInfo, "check-");
        // Matches the single pass over the samples below. The LineTwice case depends on it: two
        // saved events where one is expected.
        expectation_.callsPerSample = 1;
        expectation_.appInfo = {{"info1", kAppInfo.info1}, {"info2", kAppInfo.info2}, {"info3", kAppInfo.info3}};
        // Taken before the first call, as latest is taken after the last, with a second of margin
        // on either side.
        expectation_.earliest = NowMs() - 1000;
        for (const vektools::SampleCall& sample : vektools::SampleCalls()) {
            sample.call();
        }
        expectation_.latest = NowMs() + 1000;
        // The cases list and read the saved folder only after these two calls have ended the
        // recording.
        VekAnalytics::SetAnalyticsEnabled(false);
        VekAnalytics::UnInitialize();
    }

    static void TearDownTestSuite() {
        // With an error code, a folder that cannot be removed does not throw out of the tear-down.
        std::error_code error;
        fs::remove_all(WorkFolder(), error);
    }

    // Static because GoogleTest creates a new fixture object for each test, while the recording is
    // made once per suite.
    static fs::path saved_;
    static session::Expectation expectation_;
};

fs::path SessionCheck::saved_;
session::Expectation SessionCheck::expectation_;

struct Target {
    std::string place; // <file>:<line>
    std::size_t line = 0;
};

// Copies the saved folder to folder, applying alter to the advanced search event's line and
// keeping the header's event count true, so that the altered line is the only fault.
Target CopyAltered(const fs::path& from, const fs::path& to, Alteration alter) {
    const vektools::SampleCall* search = nullptr;
    for (const vektools::SampleCall& sample : vektools::SampleCalls()) {
        search = sample.name == "AdvancedSearch" ? &sample : search;
    }
    // Expected events carry no timestamp, so it is taken off before comparing. No two samples
    // expect the same event and each was called once, so one line at most matches.
    const auto isTarget = [search](const std::string& line) {
        return search != nullptr && vektools::WithoutTimestamp(Json::parse(line)) == search->expected;
    };
    Target target;
    fs::create_directories(to);
    for (const vektools::BatchFile& file : vektools::ListBatchFiles(from)) {
        std::vector<std::string> lines = vektools::SplitLines(vektools::ReadFileBytes(file.path));
        std::vector<std::string> written{lines.front()};
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (isTarget(lines[i])) {
                target = {file.name + ":" + std::to_string(i + 1), i + 1};
                for (const std::string& line : alter(lines[i])) {
                    written.push_back(line);
                }
            } else {
                written.push_back(lines[i]);
            }
        }
        Json header = Json::parse(written.front());
        // The header line is not an event. With a header and 5 events, LineRemoved leaves 5 lines
        // and the count becomes 4, while LineTwice makes it 6.
        header["events"] = written.size() - 1;
        written.front() = header.dump();
        // Binary, so that Windows does not write "\n" as CR LF.
        std::ofstream out(to / file.name, std::ios::binary);
        for (const std::string& line : written) {
            out << line << '\n';
        }
    }
    return target;
}

TEST_P(SessionCheck, FindsTheOneAlteredAdvancedSearchEvent) {
    const AlterationCase& c = GetParam();
    const fs::path copy = WorkFolder() / c.name;
    const Target target = CopyAltered(saved_, copy, c.alter);
    // Stops here if nothing was altered, since the copy would then be a faultless one and say
    // nothing about the case.
    ASSERT_NE(target.line, 0u) << "no advanced search event was saved";

    const session::Check check = session::CheckSaveFolder(copy, expectation_);

    EXPECT_EQ(check.Passed(), c.passes);
    const std::string named = c.named == Named::Line ? target.place + ":" : std::string("sample AdvancedSearch:");
    bool anyNamed = false;
    for (const std::string& problem : check.problems) {
        const bool names = problem.find(named) != std::string::npos;
        anyNamed = anyNamed || names;
        // One changed line can cause two kinds of problem, one at its place and one about the
        // sample now missing its event. Both are accepted, and a problem that mentions neither
        // fails the case.
        EXPECT_TRUE(names || problem.find("AdvancedSearch") != std::string::npos)
            << "a problem beside the altered event: " << problem;
    }
    // The unaltered copy must have no such problem, and an altered one at least one.
    EXPECT_EQ(anyNamed, !c.passes) << named;
    // Three samples use this action. The expected number stays 3 even when the line is removed or
    // its action word changed.
    EXPECT_EQ(check.actions.at("advanced search").expected, 3u);
}

INSTANTIATE_TEST_SUITE_P(Alterations, SessionCheck, ::testing::ValuesIn(kCases), vektest::CaseName());

TEST_F(SessionCheck, CountsEverySampleAndEveryBatch) {
    const session::Check check = session::CheckSaveFolder(saved_, expectation_);
    EXPECT_TRUE(check.Passed());
    std::size_t expected = 0;
    std::size_t saved = 0;
    for (const auto& action : check.actions) {
        expected += action.second.expected;
        saved += action.second.saved;
    }
    // With one call per sample, the sum over all actions equals the number of samples.
    EXPECT_EQ(expected, vektools::SampleCalls().size());
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(check.batches.events, expected);
    EXPECT_GE(check.batches.files, 1u);
    EXPECT_GT(check.batches.bytes, 0u);
    EXPECT_EQ(check.batches.dropped, 0u);
}

TEST_F(SessionCheck, FailsOnAnotherSessionsAppInfoAndOnAFolderWithoutBatches) {
    // A copy, so that the expectation shared with the other tests keeps its own info3.
    session::Expectation other = expectation_;
    other.appInfo["info3"] = "another";
    EXPECT_FALSE(session::CheckSaveFolder(saved_, other).Passed());

    const fs::path empty = WorkFolder() / "empty";
    fs::create_directories(empty);
    const session::Check check = session::CheckSaveFolder(empty, expectation_);
    EXPECT_FALSE(check.Passed());
    EXPECT_EQ(check.batches.files, 0u);
}

} // namespace
