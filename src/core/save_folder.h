#pragma once

// The save folder: which configured names can serve, and the platform layer under it: where the
// system drive is, how a folder is created and how a narrow path is widened so that the engine's
// wide path names the same folder.

#include <string>

namespace VekAnalytics {
namespace detail {

// The folder name to use inside <drive>\ProgramData\tolVANE\: the configured one, or "VekServer"
// when it is empty or cannot serve there (a root, a drive, a parent level, a NUL, a level longer
// than 255 bytes).
std::string SaveFolderName(const std::string& configured);

// The system drive from the process environment variable SYSTEMDRIVE. When it is unset, empty,
// or names something that is there but is no folder (a file, a link to nowhere): "C:" on
// Windows; elsewhere UserStateFolder(), so that the default save folder is writable by an
// ordinary user, and that too when it is a relative path.
std::string SystemDrive();

// Creates the folder path names (without a trailing separator), with every missing level; '\'
// separates levels on every platform. Failure (the folder exists, or cannot be created) is not
// reported.
void CreateFolderTree(const std::string& path);

// The wide form of a narrow path or file name, naming the same file as the narrow one: bytes
// 0x00 to 0x7F keep their value. On Windows the narrow string is read in the ANSI code page, as
// the narrow file functions read it; elsewhere each byte becomes one unit of the same value,
// which the engine narrows back to that byte.
std::wstring WidenForEngine(const std::string& narrow);

// The wide path of a folder for the engine: folder (given without a trailing separator)
// widened, then one '\'. The separator is added after widening: in a double-byte code page a
// name ending in a lead byte would otherwise read the '\' as that character's second byte.
std::wstring WideFolderPath(const std::string& folder);

#if defined(_WIN32)
// WidenForEngine and WideFolderPath in the given code page instead of the ANSI one.
std::wstring WidenInCodePage(const std::string& narrow, unsigned int codePage);
std::wstring WideFolderPathInCodePage(const std::string& folder, unsigned int codePage);
#else
// The user's state folder: $XDG_STATE_HOME when it is an absolute path; else $HOME/.local/state;
// with HOME unset or empty, the home folder that the password database gives the user, plus
// /.local/state; and when that is missing or no folder, PrivateFolderIn("/tmp").
std::string UserStateFolder();

// A folder in parent that only the process's user owns and may use: parent/vekanalytics-<uid>,
// created with mode 0700, or made 0700 when it is the user's folder already. When that name is
// taken by anything else (another user's folder, a link, a file), a new folder
// parent/vekanalytics-<uid>-XXXXXX (mkdtemp); "" when no folder can be made in parent.
std::string PrivateFolderIn(const std::string& parent);
#endif

} // namespace detail
} // namespace VekAnalytics
