// The save folder, compiled into the test program: which configured names serve, the drive when
// the environment names none, the user's own folder, and the wide path's closing separator.

#include "core/save_folder.h"

#include "case_name.h"
#include "vektools/environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

using VekAnalytics::detail::WideFolderPath;

struct FolderNameCase {
    const char* name;
    std::string configured;
    std::string folder;
};

void PrintTo(const FolderNameCase& c, std::ostream* os) { *os << c.name; }

const FolderNameCase kFolderNames[] = {
    {"Plain", "Custom", "Custom"},
    {"Nested", "Lab\\Site\\Node", "Lab\\Site\\Node"},
    {"DotsInNames", "Lab.Data\\v1.2\\.hidden", "Lab.Data\\v1.2\\.hidden"},
    {"Empty", "", "VekServer"},
    {"Parent", "..", "VekServer"},
    {"ParentInside", "Lab\\..\\..\\Evil", "VekServer"},
    {"ParentLast", "Lab\\..", "VekServer"},
    {"ParentWithSlashes", "Lab/../../Evil", "VekServer"},
    {"ParentWithTrailingBlank", ".. \\Evil", "VekServer"},
    {"ParentWithTrailingDot", "Lab\\...", "VekServer"},
    {"Drive", "C:\\Evil", "VekServer"},
    {"DriveRelative", "D:Evil", "VekServer"},
    {"Root", "\\Evil", "VekServer"},
    {"RootWithSlash", "/Evil", "VekServer"},
    {"Unc", "\\\\server\\share", "VekServer"},
    {"UncWithSlashes", "//server/share", "VekServer"},
    {"DevicePath", "\\\\?\\C:\\Evil", "VekServer"},
    // The folder would be made from the name cut at the NUL, the engine handed all of it.
    {"EmbeddedNul", std::string("Lab\0Evil", 8), "VekServer"},
    // No file system takes a level longer than 255 bytes.
    {"LevelOf256Bytes", std::string(256, 'x'), "VekServer"},
    {"InnerLevelOf256Bytes", "Lab\\" + std::string(256, 'x') + "\\Site", "VekServer"},
    {"LastLevelOf256BytesAfterSlash", "Lab/" + std::string(256, 'x'), "VekServer"},
    {"LevelOf255Bytes", "Lab\\" + std::string(255, 'x'), "Lab\\" + std::string(255, 'x')},
};

class ConfiguredFolderName : public ::testing::TestWithParam<FolderNameCase> {};

TEST_P(ConfiguredFolderName, IsKeptInsideTheBaseOrReplacedByTheDefault) {
    EXPECT_EQ(VekAnalytics::detail::SaveFolderName(GetParam().configured), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Names, ConfiguredFolderName, ::testing::ValuesIn(kFolderNames), vektest::CaseName());

TEST(WideFolderPath, EndsInOneSeparatorAfterTheWidenedFolder) {
    EXPECT_EQ(WideFolderPath("C:\\ProgramData\\tolVANE\\VekServer"), L"C:\\ProgramData\\tolVANE\\VekServer\\");
    EXPECT_EQ(WideFolderPath(""), L"\\");
}

#if defined(_WIN32)

using VekAnalytics::detail::WideFolderPathInCodePage;
using VekAnalytics::detail::WidenInCodePage;

constexpr unsigned int kShiftJis = 932;

struct CodePageCase {
    const char* name;
    std::string folder;
    // The units the folder's last level must end in, before the separator; empty: not fixed.
    std::wstring lastUnits;
};

void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

// In code page 932, 0xE9 and 0x83 are lead bytes and '\' (0x5C) can be a second byte.
const CodePageCase kCodePageCases[] = {
    {"Ascii", "C:\\ProgramData\\tolVANE\\VekServer", L"VekServer"},
    // Widened with its separator, this name gives "caf" and U+9945, and no separator.
    {"EndsInALeadByte", "C:\\ProgramData\\tolVANE\\caf\xE9", L""},
    // U+30BD, whose second byte is 0x5C: the character stays whole, the separator follows it.
    {"EndsInACharacterWhoseSecondByteIsABackslash", "C:\\ProgramData\\tolVANE\\\x83\x5C", L"\x30BD"},
    {"EndsInATwoByteCharacter", "C:\\ProgramData\\tolVANE\\\x93\xFA", L"\x65E5"},
};

class WideFolderPathInDoubleByteCodePage : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(WideFolderPathInDoubleByteCodePage, KeepsTheClosingSeparator) {
    const CodePageCase& c = GetParam();
    const std::wstring wide = WideFolderPathInCodePage(c.folder, kShiftJis);
    const std::wstring base = L"C:\\ProgramData\\tolVANE\\";
    ASSERT_GE(wide.size(), base.size() + 2);
    EXPECT_EQ(wide.substr(0, base.size()), base);
    EXPECT_EQ(wide.back(), L'\\');
    // One separator: the last level holds none.
    EXPECT_EQ(wide.find(L'\\', base.size()), wide.size() - 1);
    EXPECT_EQ(wide.find(L'\x9945'), std::wstring::npos);
    if (!c.lastUnits.empty()) {
        EXPECT_EQ(wide.substr(wide.size() - 1 - c.lastUnits.size()), c.lastUnits + L"\\");
    }
}

INSTANTIATE_TEST_SUITE_P(ShiftJis, WideFolderPathInDoubleByteCodePage, ::testing::ValuesIn(kCodePageCases),
                         vektest::CaseName());

// The fault the separator rule avoids is real in this code page: widened together, the lead byte
// takes the separator.
TEST(WideFolderPathInDoubleByteCodePage, WideningTheSeparatorWithTheNameLosesIt) {
    const std::wstring together = WidenInCodePage("caf\xE9\\", kShiftJis);
    ASSERT_FALSE(together.empty());
    EXPECT_NE(together.back(), L'\\');
    EXPECT_EQ(WideFolderPathInCodePage("caf\xE9", kShiftJis).back(), L'\\');
}

#else

using VekAnalytics::detail::PrivateFolderIn;
using VekAnalytics::detail::SystemDrive;
using VekAnalytics::detail::UserStateFolder;

// A folder of its own for each test, under the test's build folder.
fs::path TestFolder() {
    const fs::path folder =
        fs::current_path() / "save-folder" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(WideFolderPath, KeepsEveryByteAsOneUnit) {
    EXPECT_EQ(WideFolderPath("/s/caf\xE9"), (std::wstring{L'/', L's', L'/', L'c', L'a', L'f', 0xE9, L'\\'}));
}

// The home folder of the process's user, read here independently of the library.
std::string PasswordHome() {
    const struct passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : std::string();
}

class NoDriveVariables : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = TestFolder();
        for (const char* name : {"SYSTEMDRIVE", "XDG_STATE_HOME", "HOME"}) {
            vektools::SetVariable(name, std::nullopt);
        }
    }

    vektools::SavedVariables saved_{{"SYSTEMDRIVE", "XDG_STATE_HOME", "HOME"}};
    fs::path folder_;
};

struct StateCase {
    const char* name;
    std::optional<std::string> xdgStateHome;
    std::optional<std::string> home;
    // The expected state folder; "<home>" stands for the password database's home folder.
    std::string expected;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

const StateCase kStateCases[] = {
    {"XdgStateHome", "/x/state", "/h", "/x/state"},
    {"HomeWithoutXdgStateHome", std::nullopt, "/h", "/h/.local/state"},
    {"HomeWhenXdgStateHomeIsEmpty", "", "/h", "/h/.local/state"},
    {"HomeWhenXdgStateHomeIsRelative", "state", "/h", "/h/.local/state"},
    {"PasswordHomeWithoutEither", std::nullopt, std::nullopt, "<home>/.local/state"},
    {"PasswordHomeWhenBothAreEmpty", "", "", "<home>/.local/state"},
};

class UserStateFolderOf : public NoDriveVariables, public ::testing::WithParamInterface<StateCase> {};

TEST_P(UserStateFolderOf, IsTheFirstThatIsSet) {
    const StateCase& c = GetParam();
    std::string expected = c.expected;
    if (expected.rfind("<home>", 0) == 0) {
        const std::string home = PasswordHome();
        if (home.empty() || home[0] != '/' || !fs::is_directory(home)) {
            GTEST_SKIP() << "the user has no home folder in the password database";
        }
        expected = home + expected.substr(6);
    }
    vektools::SetVariable("XDG_STATE_HOME", c.xdgStateHome);
    vektools::SetVariable("HOME", c.home);
    EXPECT_EQ(UserStateFolder(), expected);
    EXPECT_EQ(SystemDrive(), expected);
}

INSTANTIATE_TEST_SUITE_P(Variables, UserStateFolderOf, ::testing::ValuesIn(kStateCases), vektest::CaseName());

TEST_F(NoDriveVariables, SystemDriveIsUsedUnlessItIsThereAndNoFolder) {
    const fs::path file = folder_ / "file";
    { std::ofstream(file) << "x"; }
    fs::create_directory(folder_ / "folder");
    fs::create_symlink(folder_ / "folder", folder_ / "to-folder");
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
    fs::create_symlink(file, folder_ / "to-file");
    vektools::SetVariable("XDG_STATE_HOME", "/x/state");

    const struct {
        fs::path drive;
        bool used;
    } cases[] = {
        {folder_ / "folder", true},    {folder_ / "to-folder", true}, {folder_ / "not-yet", true}, {file, false},
        {folder_ / "dangling", false}, {folder_ / "to-file", false},
    };
    for (const auto& c : cases) {
        vektools::SetVariable("SYSTEMDRIVE", c.drive.string());
        EXPECT_EQ(SystemDrive(), c.used ? c.drive.string() : "/x/state") << c.drive;
    }
}

mode_t ModeOf(const fs::path& path) {
    struct stat status;
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// The folder is the user's, a real folder (no link), and only the user may enter it.
void ExpectPrivateFolder(const std::string& path) {
    ASSERT_FALSE(path.empty());
    struct stat status;
    ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << path;
    EXPECT_EQ(status.st_uid, ::getuid()) << path;
    EXPECT_EQ(status.st_mode & 07777, 0700u) << path;
}

class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        parent_ = TestFolder();
        own_ = parent_ / ("vekanalytics-" + std::to_string(::getuid()));
    }

    // The folder the library settles on must be a new one beside the taken name.
    void ExpectNewFolderBesideTheTakenName(const std::string& path) const {
        ExpectPrivateFolder(path);
        EXPECT_NE(path, own_.string());
        EXPECT_EQ(path.rfind(own_.string() + "-", 0), 0u) << path;
    }

    fs::path parent_;
    fs::path own_;
};

TEST_F(PrivateFolder, IsCreatedForTheUserAlone) {
    const std::string path = PrivateFolderIn(parent_.string());
    EXPECT_EQ(path, own_.string());
    ExpectPrivateFolder(path);
    // Found again, not made anew.
    EXPECT_EQ(PrivateFolderIn(parent_.string()), path);
}

TEST_F(PrivateFolder, OfTheUserIsClosedToOthers) {
    fs::create_directory(own_);
    fs::permissions(own_, fs::perms::all);
    EXPECT_EQ(PrivateFolderIn(parent_.string()), own_.string());
    ExpectPrivateFolder(own_.string());
}

TEST_F(PrivateFolder, NameTakenByALinkIsNotFollowed) {
    const fs::path target = parent_ / "elsewhere";
    fs::create_directory(target);
    fs::permissions(target, fs::perms::all);
    fs::create_symlink(target, own_);
    ExpectNewFolderBesideTheTakenName(PrivateFolderIn(parent_.string()));
    EXPECT_EQ(ModeOf(target) & 07777, 0777u);
    EXPECT_TRUE(fs::is_symlink(own_));
}

TEST_F(PrivateFolder, NameTakenByAFileIsLeftAlone) {
    { std::ofstream(own_) << "x"; }
    ExpectNewFolderBesideTheTakenName(PrivateFolderIn(parent_.string()));
    EXPECT_TRUE(fs::is_regular_file(own_));
}

TEST_F(PrivateFolder, NameTakenByAnotherUsersFolderIsLeftAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    fs::create_directory(own_);
    fs::permissions(own_, fs::perms::all);
    ASSERT_EQ(::chown(own_.c_str(), ::getuid() + 1000, static_cast<gid_t>(-1)), 0);
    ExpectNewFolderBesideTheTakenName(PrivateFolderIn(parent_.string()));
    EXPECT_EQ(ModeOf(own_) & 07777, 0777u);
}

TEST_F(PrivateFolder, IsNothingWhereNoFolderCanBeMade) {
    EXPECT_EQ(PrivateFolderIn((parent_ / "missing").string()), "");
}

#endif

} // namespace
