/*
 * Checks how the settings of the ship and collect programs are read from text, and which messages
 * bad settings give. A table of faulty texts goes through ParseConfig, which reports an error in
 * place of a config. The HostDefaults tests then run CompleteConfig, which changes a parsed or
 * default config in place and fills in what was not set from the host. The credentials tests cover
 * both the permissions of the file and the text in it. The fixtures built on ScratchFolder keep
 * the files they need in the test's own folder.
 */
#include "ship_config.h"

#include "scratch_folder.h"
#include "support/case_name.h"
#include "vektools/environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>

namespace {

using vekship::Program;

// One faulty text and the message it must give. The program matters because the two require
// different keys: Ship needs state_folder, Collect needs output.
struct BadConfig {
    const char* name;
    Program program;
    const char* text;
    const char* error; // the whole message, source "ship.conf"
};

// googletest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const BadConfig& c, std::ostream* out) { *out << c.name; }

const char kServers[] = "servers = nats://127.0.0.1:4222\n";

const BadConfig kBadConfigs[] = {
    {"UnknownKeyNamedWithItsLine", Program::Ship, "servers = nats://a:1\n# c\n\nstate_folder = /s\nbogus = 1\n",
     "ship.conf:5: unknown key bogus"},
    {"KeyGivenTwice", Program::Ship, "servers = nats://a:1\nstate_folder = /s\nstream = A\nstream = B\n",
     "ship.conf:4: the key stream is given twice"},
    {"LineWithoutEquals", Program::Ship, "servers = nats://a:1\nstate_folder /s\n",
     "ship.conf:2: expected `key = value`, found \"state_folder /s\""},
    {"NoServers", Program::Ship, "state_folder = /s\n", "ship.conf: the key servers is required"},
    {"ShipWithoutStateFolder", Program::Ship, "servers = nats://a:1\noutput = /o\n",
     "ship.conf: the key state_folder is required"},
    {"CollectWithoutOutput", Program::Collect, "servers = nats://a:1\nstate_folder = /s\n",
     "ship.conf: the key output is required"},
    {"ServerWithoutScheme", Program::Collect, "servers = nats://a:1,127.0.0.1:4223\n",
     "ship.conf:1: servers: expected URLs such as nats://127.0.0.1:4222 separated by commas, found "
     "\"nats://a:1,127.0.0.1:4223\""},
    {"WindowNotANumber", Program::Ship, "servers = nats://a:1\nstate_folder = /s\npublish_window = 10k\n",
     "ship.conf:3: publish_window: expected a whole number from 1 to 65536, found \"10k\""},
    {"WindowZero", Program::Ship, "servers = nats://a:1\nstate_folder = /s\npublish_window = 0\n",
     "ship.conf:3: publish_window: expected a whole number from 1 to 65536, found \"0\""},
    {"DeleteShippedNotABoolean", Program::Ship, "servers = nats://a:1\nstate_folder = /s\ndelete_shipped = yes\n",
     "ship.conf:3: delete_shipped: expected true, false, 1, 0, on or off, found \"yes\""},
    {"MachineWithADot", Program::Ship, "servers = nats://a:1\nstate_folder = /s\nmachine = a.b\n",
     "ship.conf:3: machine: expected letters, digits, '-' or '_', found \"a.b\""},
    {"SubjectWithAWildcard", Program::Ship, "servers = nats://a:1\nstate_folder = /s\nsubject = vekanalytics.*\n",
     "ship.conf:3: subject: expected a subject without blanks or wildcards, found \"vekanalytics.*\""},
    {"FolderNameLeavingTheBase", Program::Ship, "servers = nats://a:1\nstate_folder = /s\nfolder_name = a\\..\\b\n",
     "ship.conf:3: folder_name: expected a folder name inside ProgramData/tolVANE, found \"a\\..\\b\""},
    {"SubjectsFilterWithInnerGreaterThan", Program::Collect, "servers = nats://a:1\noutput = /o\nsubjects = a.>.b\n",
     "ship.conf:3: subjects: expected a subject filter such as vekanalytics.>, found \"a.>.b\""},
    {"MaxBytesZero", Program::Collect, "servers = nats://a:1\noutput = /o\nmax_bytes = 0\n",
     "ship.conf:3: max_bytes: expected -1 (no limit) or a positive number of bytes, found \"0\""},
};

class ConfigError : public ::testing::TestWithParam<BadConfig> {};

TEST_P(ConfigError, NamesWhatIsWrongAndWhere) {
    const BadConfig& c = GetParam();
    // The text is passed in directly and no file is opened; "ship.conf" serves as the source name
    // at the start of the message.
    const vekship::ConfigResult result = vekship::ParseConfig(c.text, c.program, "ship.conf");
    EXPECT_FALSE(result.config.has_value());
    // Compares the whole message, so a change of wording in the parser has to be made in the table
    // too.
    EXPECT_EQ(result.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigError, ::testing::ValuesIn(kBadConfigs), vektest::CaseName());

TEST(Config, TakesKeysWithBlanksAndCommentsAround) {
    // Blanks before a key, around the comma of a list and a tab at the end of a line must all be
    // dropped, while the blank inside "/var/lib/vek ship" belongs to the value.
    const std::string text = "# the fleet's servers\n"
                             "  servers =  nats://127.0.0.1:4222 , nats://127.0.0.1:4223\t\n"
                             "\n"
                             "state_folder = /var/lib/vek ship\n"
                             "delete_shipped = off\n"
                             "publish_window = 64\n"
                             "max_bytes = -1\n"
                             "subjects = vekanalytics.*.x.>\n";
    const vekship::ConfigResult result = vekship::ParseConfig(text, Program::Ship, "ship.conf");
    // Has to be an ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(result.config.has_value()) << result.error;
    const std::vector<std::string> servers = {"nats://127.0.0.1:4222", "nats://127.0.0.1:4223"};
    EXPECT_EQ(result.config->servers, servers);
    EXPECT_EQ(result.config->stateFolder, "/var/lib/vek ship");
    EXPECT_FALSE(result.config->deleteShipped);
    EXPECT_EQ(result.config->publishWindow, 64);
    EXPECT_EQ(result.config->subjects, "vekanalytics.*.x.>");
    // The text sets no stream, so this is the default.
    EXPECT_EQ(result.config->stream, "VEKANALYTICS");
}

class HostDefaults : public vekshiptest::ScratchFolder {};

TEST_F(HostDefaults, MachineSubjectAndFolderComeFromTheHostAsTheLibrarySeesIt) {
    // Constructed before SetVariable, while SYSTEMDRIVE still has the value from outside the test.
    const vektools::SavedVariables saved({"SYSTEMDRIVE"});
    vektools::SetVariable("SYSTEMDRIVE", (folder_ / "drive").string());
    // The second line must not get into the machine name, which is also the last part of the
    // subject.
    const auto machineId = Write("machine-id", "0123abcd\nignored\n");
    // The C++ escape puts a single backslash in the text, Lab\Site, which must end up as two
    // folder levels, Lab and then Site.
    vekship::Config config =
        *vekship::ParseConfig("servers = nats://a:1\nstate_folder = /s\nfolder_name = Lab\\Site\n", Program::Ship, "c")
             .config;
    // CompleteConfig returns an empty string on success and a message otherwise.
    ASSERT_EQ(vekship::CompleteConfig(config, machineId), "");
    EXPECT_EQ(config.machine, "0123abcd");
    EXPECT_EQ(config.subject, "vekanalytics.0123abcd");
    EXPECT_EQ(config.folder, folder_ / "drive" / "ProgramData" / "tolVANE" / "Lab" / "Site");
}

TEST_F(HostDefaults, AMissingMachineIdIsAnErrorUnlessOneIsSet) {
    vekship::Config config;
    EXPECT_NE(vekship::CompleteConfig(config, folder_ / "none"), "");
    // The same config and the same missing path are used again: with machine and folder given, the
    // absent id file no longer matters, and the subject is still built from the machine.
    config.machine = "m7";
    config.folder = "/f";
    EXPECT_EQ(vekship::CompleteConfig(config, folder_ / "none"), "");
    EXPECT_EQ(config.subject, "vekanalytics.m7");
}

class CredentialsFile : public vekshiptest::ScratchFolder {};

TEST_F(CredentialsFile, IsReadOnlyWhenOnlyItsOwnerMayUseIt) {
    // The password holds both a '#' and a second '=': the value runs from the first '=' to the end
    // of the line, and a '#' inside it starts no comment.
    const auto file = Write("m1.cred", "user = m1\npassword = s#cret = 1\n");
    // A new file gets its mode from the umask, often 0644, which would be refused, so the mode is
    // set before the first read.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const vekship::CredentialsResult good = vekship::ReadCredentials(file);
    ASSERT_TRUE(good.credentials.has_value()) << good.error;
    EXPECT_EQ(good.credentials->user, "m1");
    EXPECT_EQ(good.credentials->password, "s#cret = 1");
    // Each mode adds one permission to 0600: reading by the group, reading by others, writing by
    // the group. One of them is enough for a refusal, and the message must tell the user the
    // remedy.
    for (const mode_t open : {mode_t{0640}, mode_t{0604}, mode_t{0620}}) {
        ASSERT_EQ(::chmod(file.c_str(), open), 0);
        const vekship::CredentialsResult refused = vekship::ReadCredentials(file);
        // std::oct makes a failure show the mode as 640 rather than as 416.
        EXPECT_FALSE(refused.credentials.has_value()) << std::oct << open;
        EXPECT_NE(refused.error.find("chmod 600"), std::string::npos) << refused.error;
    }
}

TEST(Credentials, NeedBothUserAndPasswordAndNothingElse) {
    // As with the config, a missing key is reported without a line number, and an unknown one with
    // it.
    EXPECT_EQ(vekship::ParseCredentials("user = m1\n", "c").error, "c: both user and password are required");
    EXPECT_EQ(vekship::ParseCredentials("user = m1\npassword = p\ntoken = t\n", "c").error,
              "c:3: unknown key token (expected user and password)");
}

} // namespace
