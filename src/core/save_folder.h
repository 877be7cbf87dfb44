#pragma once

// The platform layer under the save folder: where the system drive is, how a folder is created
// and how a narrow path is widened so that the engine's wide path names the same folder.

#include <string>

namespace VekAnalytics {
namespace detail {

// The system drive from the process environment variable SYSTEMDRIVE. When it is unset or
// empty: "C:" on Windows; elsewhere the user's state folder ($XDG_STATE_HOME, else
// $HOME/.local/state), so that the default save folder is writable by an ordinary user.
std::string SystemDrive();

// Creates the folder path names, with every missing level; '\' separates levels on every
// platform. Failure (the folder exists, or cannot be created) is not reported.
void CreateFolderTree(const std::string& path);

// The wide form of a narrow path or file name, naming the same file as the narrow one: bytes
// 0x00 to 0x7F keep their value. On Windows the narrow string is read in the ANSI code page, as
// the narrow file functions read it; elsewhere each byte becomes one unit of the same value,
// which the engine narrows back to that byte.
std::wstring WidenForEngine(const std::string& narrow);

} // namespace detail
} // namespace VekAnalytics
