// The inspector's command line: its options, its usage errors and their exit status.

#include "folder_report.h"
#include "hand_written_folders.h"
#include "support/case_name.h"
#include "tools/samples/layout_samples.h"
#include "vektools/saved_batch.h"

#include "VekAnalytics/Version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace inspect_test {
namespace {

using namespace vekinspect;
using vektools::Json;

const std::string kEvent = layoutsamples::kSamples[0].event;

// The program run in a fresh folder.
class InspectCommandLine : public TempFolder {};

// Run returns the program's exit status and fills the strings it is given, so the checks after a
// call read what that run left in out and err.
TEST_F(InspectCommandLine, MissingFolderAndUsageErrorsExitTwo) {
    const fs::path missing = folder_ / "missing";
    std::string out;
    std::string err;
    EXPECT_EQ(Run("\"" + missing.string() + "\"", &out, &err), kExitUsage);
    EXPECT_NE(err.find("no such folder"), std::string::npos) << err;
    EXPECT_TRUE(out.empty());
    // A reader of --json gets a document on standard output all the same.
    EXPECT_EQ(Run("--json \"" + missing.string() + "\"", &out, &err), kExitUsage);
    const Json error = Json::parse(out);
    EXPECT_EQ(error.at("good"), false);
    EXPECT_NE(error.at("error").get<std::string>().find("no such folder"), std::string::npos) << out;
    EXPECT_NE(err.find("no such folder"), std::string::npos) << err;
    EXPECT_EQ(Run("--help", &out), kExitGood);
    EXPECT_NE(out.find("Exit status"), std::string::npos);
    EXPECT_NE(out.find("--recursive"), std::string::npos);
    EXPECT_EQ(Run("--version", &out), kExitGood);
    // Compared as a whole, so an extra line or a missing newline fails.
    EXPECT_EQ(out, std::string("vekanalytics-inspect ") + VEKANALYTICS_VERSION + "\n");
}

// A command line the program refuses, and what its message must say; {} stands for the folder.
struct UsageCase {
    const char* name;
    std::string arguments;
    std::string message;
};

// GoogleTest calls this to show the parameter of a failing case, here by its name.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const UsageCase kUsageCases[] = {
    {"NoFolder", "", "no folder given"},
    {"UnknownOption", "--bogus {}", "unknown option '--bogus'"},
    {"EmptyArgument", "\"\" {}", "empty argument ''"},
    {"TwoFolders", "{} {}", "more than one folder"},
    {"TwoFoldersAfterTheEndOfOptions", "-- {} {}", "more than one folder"},
    {"OptionAfterTheEndOfOptionsIsAFolder", "{} -- --json", "more than one folder"},
};

// The fixture already brings GoogleTest's test base, so the parameter comes through
// WithParamInterface; TestWithParam would bring that base in a second time.
class InspectUsageError : public InspectCommandLine, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(InspectUsageError, ExitsTwoNamingTheFault) {
    std::string arguments = GetParam().arguments;
    // Each pass looks from the start again, so "{} {}" becomes the same quoted folder twice. The
    // loop ends as long as the folder's path holds no {} of its own.
    for (std::size_t at = arguments.find("{}"); at != std::string::npos; at = arguments.find("{}")) {
        arguments.replace(at, 2, Quoted());
    }
    std::string out;
    std::string err;
    EXPECT_EQ(Run(arguments, &out, &err), kExitUsage);
    // The newline closes the expected text, so a message that runs on after these words does not
    // match.
    EXPECT_NE(err.find("vekanalytics-inspect: " + GetParam().message + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("usage: vekanalytics-inspect"), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;
}

INSTANTIATE_TEST_SUITE_P(CommandLines, InspectUsageError, ::testing::ValuesIn(kUsageCases), vektest::CaseName());

TEST_F(InspectCommandLine, DoubleDashEndsTheOptions) {
    // A folder whose name begins with '-', named relative to the current folder.
    const std::string name = "-" + folder_.filename().string();
    // The folder must be reached by its relative name: an absolute path would not begin with '-'
    // and would not put the option parsing to the test.
    const fs::path dashed = fs::current_path() / name;
    fs::create_directories(dashed);
    std::ofstream(dashed / "20240501T100000000Z-7-0000000001.jsonl", std::ios::binary) << Batch({kEvent});
    std::string out;
    std::string err;
    EXPECT_EQ(Run("--json -- " + name, &out, &err), kExitGood) << err;
    EXPECT_EQ(Json::parse(out).at("events"), 1) << out;
    // Without the "--" the same name is read as an option and refused, though the folder exists.
    EXPECT_EQ(Run(name, &out, &err), kExitUsage);
    EXPECT_NE(err.find("unknown option '" + name + "'"), std::string::npos) << err;
    // This folder lies outside folder_, so the test removes it itself. The checks above are
    // EXPECT, not ASSERT, so that a failed one still reaches this line.
    fs::remove_all(dashed);
}

} // namespace
} // namespace inspect_test
