/*
 * Checks which command lines the two programs accept and the exact message a refused one gets. A
 * row names the program because the same arguments can be sound for one and unknown to the other,
 * as --create-stream is.
 */
#include "command_line.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using vekship::Program;

struct LineCase {
    const char* name;
    Program program;
    std::vector<std::string> arguments;
    const char* error; // "" when the line is sound
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// Help and version are accepted without --config, which other runs require.
const LineCase kLines[] = {
    {"ConfigAndOnce", Program::Ship, {"--once", "--config", "c"}, ""},
    {"HelpNeedsNoConfig", Program::Ship, {"--help"}, ""},
    {"VersionNeedsNoConfig", Program::Collect, {"--version"}, ""},
    {"CreateStream", Program::Collect, {"--config", "c", "--create-stream"}, ""},
    {"NoConfig", Program::Ship, {"--once"}, "--config FILE is required"},
    {"ConfigWithoutFile", Program::Ship, {"--config"}, "--config needs a FILE"},
    {"CreateStreamIsTheCollectorsOnly",
     Program::Ship,
     {"--config", "c", "--create-stream"},
     "unknown argument --create-stream"},
    {"OnceAndCreateStream",
     Program::Collect,
     {"--config", "c", "--once", "--create-stream"},
     "--once and --create-stream do not go together"},
    {"StrayArgument", Program::Collect, {"--config", "c", "folder"}, "unknown argument folder"},
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, IsTakenOrRefusedWithWhy) {
    const LineCase& c = GetParam();
    // Only the error is compared, in full, so rewording a message means changing its row; the
    // options that were read are not checked here.
    EXPECT_EQ(vekship::ParseCommandLine(c.arguments, c.program).error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(kLines), vektest::CaseName());

} // namespace
