// Starting and stopping the engine, the save folder and the settings handed to it.

#include "VekAnalytics/VekAnalytics.h"
#include "case_name.h"
#include "recording_engine.h"
#include "vektools/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

using vektools::SetVariable;

// Whether the wide path, as the engine reads it, names an existing file or folder.
bool WidePathExists(const std::wstring& path, bool folder) {
#if defined(_WIN32)
    // The error value has all bits set, the directory bit included, so it has to be ruled out
    // before that bit is looked at.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
#else
    // The engine narrows each unit back to its byte and reads '\' as a separator.
    std::string narrow;
    for (wchar_t unit : path) {
        // A unit above 0xFF stands for no single byte, so the path cannot name anything. The test
        // for negative values is needed because wchar_t is signed on some platforms.
        if (unit < 0 || unit > 0xFF) {
            return false;
        }
        // For example 0xE9 becomes the one byte E9, without any UTF-8 encoding.
        narrow.push_back(unit == L'\\' ? '/' : static_cast<char>(static_cast<unsigned char>(unit)));
    }
    struct stat status;
    // stat follows links, so a link to a folder counts as a folder. When folder is false, anything
    // that exists and is not a folder passes.
    return ::stat(narrow.c_str(), &status) == 0 && (S_ISDIR(status.st_mode) != 0) == folder;
#endif
}

// The wide form of an ASCII string.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Each test gets a system drive of its own, an empty folder under the test's build folder, and a
// recording engine with nothing recorded.
class OwnDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // One level per test, named after its suite and case: parallel tests share no parent
        // below "drives", and the drive holds no '/' of a parameterised test's name.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '.');
        root_ = fs::current_path() / "drives" / name;
        fs::remove_all(root_);
        fs::create_directories(root_);
        drive_ = root_.string();
        SetVariable("SYSTEMDRIVE", drive_);
        recording::Reset();
    }
    void TearDown() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        recording::Reset();
    }

    // A configuration that holds the save folder key and nothing else.
    static VekAnalytics::AnalyticsConfig SaveFolderConfig(const std::string& folder) {
        VekAnalytics::AnalyticsConfig config;
        config.SetConfig(VekAnalytics::ConfigKeys::key_TOLVANEAnalyticsSaveFolder, folder);
        return config;
    }

    // The save path under the given drive, as the engine should be given it.
    static std::wstring SavePath(const std::string& drive, const std::string& folder) {
        return Wide(drive + "\\ProgramData\\tolVANE\\" + folder + "\\");
    }

    // Checks that exactly one save path was handed over, the expected one, naming a folder.
    static void ExpectSavePath(const std::wstring& expected) {
        const recording::Settings settings = recording::GetSettings();
        // A failure here leaves this helper but not the calling test; it is needed so that
        // savePaths[0] is not read from an empty list.
        ASSERT_EQ(settings.savePaths.size(), 1u);
        EXPECT_EQ(settings.savePaths[0], expected);
        EXPECT_TRUE(WidePathExists(settings.savePaths[0], true));
    }

    // Lists the variables that the tests change. As a member it is constructed before SetUp
    // touches SYSTEMDRIVE and destroyed after TearDown.
    vektools::SavedVariables saved_{{"SYSTEMDRIVE", "XDG_STATE_HOME", "HOME"}};
    fs::path root_;
    std::string drive_;
};

TEST_F(OwnDrive, DefaultSaveFolderIsCreatedAndHandedOverAfterStartingTheEngine) {
    // Nothing to hand over to until the engine is started.
    recording::SetImplPresent(false);
    VekAnalytics::Initialize();
    EXPECT_EQ(recording::GetCalls().initialize, 1);
    ExpectSavePath(SavePath(drive_, "VekServer"));
}

TEST_F(OwnDrive, EngineThatDidNotStartIsGivenNoSavePath) {
    recording::SetImplPresent(false);
    recording::SetInitializeStartsImpl(false);
    VekAnalytics::Initialize();
    VekAnalytics::Initialize(SaveFolderConfig("Custom"));
    EXPECT_EQ(recording::GetCalls().initialize, 2);
    EXPECT_TRUE(recording::GetSettings().savePaths.empty());
    // The folder is still made: creating it does not depend on the engine.
    EXPECT_TRUE(fs::is_directory(root_ / "ProgramData" / "tolVANE" / "Custom"));
}

TEST_F(OwnDrive, SavePathIsHandedOverEvenWhenTheFolderCannotBeMade) {
    // A file where the drive's first level would be: no level below it can be created.
    { std::ofstream(root_ / "ProgramData") << "x"; }
    VekAnalytics::Initialize();
    const recording::Settings settings = recording::GetSettings();
    ASSERT_EQ(settings.savePaths.size(), 1u);
    EXPECT_EQ(settings.savePaths[0], SavePath(drive_, "VekServer"));
    EXPECT_FALSE(WidePathExists(settings.savePaths[0], true));
}

// What SYSTEMDRIVE names, and whether it is used as the drive. One that is there but is no
// folder cannot hold the save folder: it counts as unset. A folder, or a path that names
// nothing yet, is used: every level is created below it. Outside Windows a relative path
// counts as unset too, even when it names a folder: it would depend on the current folder.
enum class DriveKind { Folder, Nothing, File, LinkToFolder, LinkToNowhere, LinkToFile, Relative };

// When used is false, the save path is expected under the platform's fallback in place of the
// drive.
struct DriveCase {
    const char* name;
    DriveKind kind;
    bool used;
};

void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

const DriveCase kDriveCases[] = {
    {"Folder", DriveKind::Folder, true},
    {"NothingYet", DriveKind::Nothing, true},
    {"File", DriveKind::File, false},
#if !defined(_WIN32)
    {"LinkToFolder", DriveKind::LinkToFolder, true},
    {"LinkToNowhere", DriveKind::LinkToNowhere, false},
    {"LinkToFile", DriveKind::LinkToFile, false},
    {"RelativeFolder", DriveKind::Relative, false},
#endif
};

class DriveVariable : public OwnDrive, public ::testing::WithParamInterface<DriveCase> {
protected:
    // Makes what the case's drive names, under the test's own folder.
    fs::path MakeDrive() const {
        const fs::path drive = root_ / "drive";
        const fs::path file = root_ / "file";
        { std::ofstream(file) << "x"; }
        fs::create_directory(root_ / "folder");
        switch (GetParam().kind) {
        case DriveKind::Folder:
            fs::create_directory(drive);
            break;
        case DriveKind::Nothing:
            break;
        case DriveKind::File:
            fs::copy_file(file, drive);
            break;
        case DriveKind::LinkToFolder:
            fs::create_symlink(root_ / "folder", drive);
            break;
        case DriveKind::LinkToNowhere:
            fs::create_symlink(root_ / "nowhere", drive);
            break;
        case DriveKind::LinkToFile:
            fs::create_symlink(file, drive);
            break;
        case DriveKind::Relative:
            // "C:", a folder of that name in the current folder.
            fs::create_directory("C:");
            return "C:";
        }
        return drive;
    }
};

TEST_P(DriveVariable, IsUsedUnlessItIsThereAndNoFolder) {
    const fs::path drive = MakeDrive();
#if defined(_WIN32)
    const std::string unset = "C:";
#else
    const std::string unset = (root_ / "state").string();
    SetVariable("XDG_STATE_HOME", unset);
#endif
    SetVariable("SYSTEMDRIVE", drive.string());
    VekAnalytics::Initialize(SaveFolderConfig("VekCoreTest"));
    ExpectSavePath(SavePath(GetParam().used ? drive.string() : unset, "VekCoreTest"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "file"));
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveVariable, ::testing::ValuesIn(kDriveCases), vektest::CaseName());

TEST_F(OwnDrive, ConfigWithoutTheKeyIsLikeNoConfig) {
    VekAnalytics::Initialize();
    const recording::Settings plain = recording::GetSettings();
    recording::Reset();
    VekAnalytics::Initialize(VekAnalytics::AnalyticsConfig());
    const recording::Settings empty = recording::GetSettings();
    recording::Reset();
    VekAnalytics::AnalyticsConfig other;
    other.SetConfig("SomethingElse", "Elsewhere");
    VekAnalytics::Initialize(other);
    const recording::Settings unrelated = recording::GetSettings();

    const std::vector<std::wstring> expected = {SavePath(drive_, "VekServer")};
    EXPECT_EQ(plain.savePaths, expected);
    EXPECT_EQ(empty.savePaths, expected);
    EXPECT_EQ(unrelated.savePaths, expected);
    EXPECT_EQ(recording::GetCalls().initialize, 1);
}

TEST_F(OwnDrive, EveryInitializeStartsTheEngineAndHandsOverAgain) {
    VekAnalytics::Initialize();
    VekAnalytics::Initialize(SaveFolderConfig("Second"));
    EXPECT_EQ(recording::GetCalls().initialize, 2);
    EXPECT_EQ(recording::GetSettings().savePaths,
              (std::vector<std::wstring>{SavePath(drive_, "VekServer"), SavePath(drive_, "Second")}));
}

TEST_F(OwnDrive, NameThatWouldLeaveTheBaseGivesTheDefaultAndMakesNothingOutside) {
    VekAnalytics::Initialize(SaveFolderConfig("Lab\\..\\..\\Evil"));
    ExpectSavePath(SavePath(drive_, "VekServer"));
    EXPECT_FALSE(fs::exists(root_ / "Evil"));
    EXPECT_FALSE(fs::exists(root_ / "ProgramData" / "Evil"));
}

TEST_F(OwnDrive, NestedFolderNameCreatesEveryLevel) {
    VekAnalytics::Initialize(SaveFolderConfig("Lab\\Site\\Node"));
    const fs::path base = root_ / "ProgramData" / "tolVANE";
    EXPECT_TRUE(fs::is_directory(base / "Lab"));
    EXPECT_TRUE(fs::is_directory(base / "Lab" / "Site"));
    EXPECT_TRUE(fs::is_directory(base / "Lab" / "Site" / "Node"));
}

#if defined(_WIN32)
// In a double-byte ANSI code page (ctest runs this again under Wine in code page 932), a name
// whose last byte is a lead byte keeps its closing separator, and the wide path names the folder
// that was created.
TEST_F(OwnDrive, FolderEndingInALeadByteKeepsItsClosingSeparator) {
    if (!IsDBCSLeadByte(0xE9)) {
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no lead byte 0xE9";
    }
    for (const std::string folder : {"caf\xE9", "Lab\\\x83\x5C", "\x93\xFA"}) {
        SCOPED_TRACE(folder);
        recording::Reset();
        VekAnalytics::Initialize(SaveFolderConfig(folder));
        const recording::Settings settings = recording::GetSettings();
        ASSERT_EQ(settings.savePaths.size(), 1u);
        const std::wstring& path = settings.savePaths[0];
        const std::wstring base = Wide(drive_ + "\\ProgramData\\tolVANE\\");
        ASSERT_GT(path.size(), base.size());
        EXPECT_EQ(path.substr(0, base.size()), base);
        EXPECT_EQ(path.back(), L'\\');
        EXPECT_NE(path[path.size() - 2], L'\\');
        EXPECT_TRUE(WidePathExists(path, true));
    }
}
#endif

TEST_F(OwnDrive, WidePathNamesTheFolderCreatedFromBytesAboveAscii) {
    // A Latin-1 byte alone, and a UTF-8 pair.
    const std::string folder = "Caf\xE9 \xC3\xA9t\xE9";
    VekAnalytics::Initialize(SaveFolderConfig(folder));
    const recording::Settings settings = recording::GetSettings();
    ASSERT_EQ(settings.savePaths.size(), 1u);
    const std::wstring& path = settings.savePaths[0];
    EXPECT_TRUE(WidePathExists(path, true));
    const std::wstring asciiHead = SavePath(drive_, "Caf");
    EXPECT_EQ(path.substr(0, asciiHead.size() - 1), asciiHead.substr(0, asciiHead.size() - 1));
#if !defined(_WIN32)
    ASSERT_EQ(path.size(), (drive_ + "\\ProgramData\\tolVANE\\" + folder + "\\").size());
    EXPECT_EQ(path.substr(path.size() - folder.size() - 1),
              (std::wstring{L'C', L'a', L'f', 0xE9, L' ', 0xC3, 0xA9, L't', 0xE9, L'\\'}));
#endif
}

TEST_F(OwnDrive, EmptySystemDriveIsLikeNone) {
    SetVariable("SYSTEMDRIVE", std::string());
#if defined(_WIN32)
    VekAnalytics::Initialize(SaveFolderConfig("VekCoreTest"));
    ExpectSavePath(SavePath("C:", "VekCoreTest"));
#else
    const std::string state = (root_ / "state").string();
    SetVariable("XDG_STATE_HOME", state);
    VekAnalytics::Initialize(SaveFolderConfig("VekCoreTest"));
    ExpectSavePath(SavePath(state, "VekCoreTest"));
#endif
}

#if defined(_WIN32)
TEST_F(OwnDrive, WithoutSystemDriveTheDriveIsC) {
    SetVariable("SYSTEMDRIVE", std::nullopt);
    VekAnalytics::Initialize(SaveFolderConfig("VekCoreTest"));
    ExpectSavePath(SavePath("C:", "VekCoreTest"));
}
#else
TEST_F(OwnDrive, WithoutSystemDriveTheUsersStateFolderStandsIn) {
    SetVariable("SYSTEMDRIVE", std::nullopt);
    const std::string state = (root_ / "state").string();
    SetVariable("XDG_STATE_HOME", state);
    VekAnalytics::Initialize();
    ExpectSavePath(SavePath(state, "VekServer"));

    recording::Reset();
    SetVariable("XDG_STATE_HOME", std::nullopt);
    const std::string home = (root_ / "home").string();
    SetVariable("HOME", home);
    VekAnalytics::Initialize();
    ExpectSavePath(SavePath(home + "/.local/state", "VekServer"));
}
#endif

TEST_F(OwnDrive, SettingsReachTheEngine) {
    VekAnalytics::SetAppInfo({"Client", "5.2.1", "de-DE"});
    VekAnalytics::SetCommonTags({{"site", "A"}, {"edition", ""}});
    VekAnalytics::SetFileNamePrefix("vek-");
    VekAnalytics::SetFileNamePrefix("");
    const recording::Settings settings = recording::GetSettings();
    EXPECT_EQ(settings.appInfos, (std::vector<std::vector<std::string>>{{"Client", "5.2.1", "de-DE"}}));
    EXPECT_EQ(settings.commonTags, (std::vector<std::map<std::string, std::string>>{{{"site", "A"}, {"edition", ""}}}));
    EXPECT_EQ(settings.prefixes, (std::vector<std::wstring>{L"vek-", L""}));
}

TEST_F(OwnDrive, PrefixAboveAsciiNamesTheFileTheNarrowNameNames) {
    const std::string prefix = "r\xE9sum\xC3\xA9-";
    VekAnalytics::SetFileNamePrefix(prefix);
    const recording::Settings settings = recording::GetSettings();
    ASSERT_EQ(settings.prefixes.size(), 1u);
    // A file made through the narrow name is found through the engine's wide name.
    const std::string folder = drive_ + (drive_.find('\\') != std::string::npos ? "\\" : "/");
    { std::ofstream(folder + prefix + "1.jsonl") << "{}\n"; }
    EXPECT_TRUE(WidePathExists(Wide(folder) + settings.prefixes[0] + L"1.jsonl", false));
}

TEST_F(OwnDrive, SettingsWithoutTheImplementationObjectAreDropped) {
    recording::SetImplPresent(false);
    VekAnalytics::SetAppInfo({"Client", "5.2.1", "de-DE"});
    VekAnalytics::SetCommonTags({{"site", "A"}});
    VekAnalytics::SetFileNamePrefix("vek-");
    recording::SetImplPresent(true);
    const recording::Settings settings = recording::GetSettings();
    EXPECT_TRUE(settings.appInfos.empty());
    EXPECT_TRUE(settings.commonTags.empty());
    EXPECT_TRUE(settings.prefixes.empty());
}

TEST_F(OwnDrive, LifecycleLeavesTheSwitchAloneAndIgnoresIt) {
    VekAnalytics::Flush();
    VekAnalytics::UnInitialize();
    recording::Calls calls = recording::GetCalls();
    EXPECT_EQ(calls.flush, 1);
    EXPECT_EQ(calls.uninitialize, 1);
    EXPECT_FALSE(VekAnalytics::IsAnalyticsEnabled());

    VekAnalytics::SetAnalyticsEnabled(true);
    VekAnalytics::Initialize();
    VekAnalytics::Flush();
    VekAnalytics::UnInitialize();
    EXPECT_TRUE(VekAnalytics::IsAnalyticsEnabled());
    VekAnalytics::SetAnalyticsEnabled(false);
    calls = recording::GetCalls();
    EXPECT_EQ(calls.flush, 3); // two here, one from turning the switch off
    EXPECT_EQ(calls.uninitialize, 2);
}

} // namespace
