/*
 * Checks how command-line arguments turn into a session::Options, and that the usage text mentions
 * what a user may type. Each table row holds arguments and the outcome they must give. The
 * parameterised test parses a row once, compares the task, and then looks only at the fields that
 * matter for that task. A separate test searches the usage text for fixed pieces.
 */
#include "session_options.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Task = session::Options::Task;

// The fallback given to each parse. No row passes this text as an argument, so a result equal to
// it can only come from the fallback.
const char* const kDefaultDrive = "default-drive";

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    Task task;
    std::string drive; // for Record
    std::string error; // a part of the message, for UsageError
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionsCase. A failing row prints as "DriveAsNextArgument ( --drive d/x )".
void PrintTo(const OptionsCase& c, std::ostream* out) {
    *out << c.name << " (";
    for (const std::string& argument : c.arguments) {
        *out << " " << argument;
    }
    *out << " )";
}

// In LaterDriveWins the two spellings are mixed on purpose: "one" comes from the next argument and
// "two" from after the equals sign, and the later one is expected whatever its spelling.
const OptionsCase kCases[] = {
    {"NoArguments", {}, Task::Record, kDefaultDrive, ""},
    {"Help", {"--help"}, Task::Help, "", ""},
    {"ShortHelp", {"-h"}, Task::Help, "", ""},
    {"Version", {"--version"}, Task::Version, "", ""},
    {"DriveAsNextArgument", {"--drive", "d/x"}, Task::Record, "d/x", ""},
    {"DriveAfterEquals", {"--drive=d/y"}, Task::Record, "d/y", ""},
    {"LaterDriveWins", {"--drive", "one", "--drive=two"}, Task::Record, "two", ""},
    {"DriveWithoutFolder", {"--drive"}, Task::UsageError, "", "--drive needs a folder"},
    {"DriveEmpty", {"--drive="}, Task::UsageError, "", "--drive needs a folder"},
    {"UnknownOption", {"--frobnicate"}, Task::UsageError, "", "unknown option --frobnicate"},
    {"MisspeltHelpIsNoFolder", {"--hlep"}, Task::UsageError, "", "unknown option --hlep"},
    {"UnknownOptionAfterHelp", {"--help", "-x"}, Task::UsageError, "", "unknown option -x"},
    {"PlainArgumentIsNoFolder", {"somewhere"}, Task::UsageError, "", "unexpected argument somewhere"},
};

class SessionOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(SessionOptions, AreReadAsDocumented) {
    const OptionsCase& c = GetParam();
    const session::Options options = session::ParseOptions(c.arguments, kDefaultDrive);
    EXPECT_EQ(options.task, c.task);
    // For other tasks the drive column is only a filler, so its "" is not an expectation.
    if (c.task == Task::Record) {
        EXPECT_EQ(options.drive, c.drive);
    }
    if (c.task == Task::UsageError) {
        // A search for an empty text succeeds at position 0, so a UsageError row must give a
        // non-empty part of the message to check anything.
        EXPECT_NE(options.error.find(c.error), std::string::npos) << options.error;
    } else {
        EXPECT_EQ(options.error, "");
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SessionOptions, ::testing::ValuesIn(kCases), vektest::CaseName());

TEST(SessionUsage, NamesEveryOption) {
    const std::string usage = session::UsageText();
    for (const char* option : {"--drive DIR", "--help", "--version", "ProgramData/tolVANE/VekSession"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(usage.back(), '\n');
}

} // namespace
