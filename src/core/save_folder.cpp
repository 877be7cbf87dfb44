// The save folder's name: what a configured name must not be, on every platform.

#include "core/save_folder.h"

namespace VekAnalytics {
namespace detail {

namespace {

const std::string kDefaultSaveFolder = "VekServer";
// The longest name of one level that Linux and Windows file systems take, in bytes.
constexpr std::string::size_type kMaxLevelBytes = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether a configured folder name cannot serve inside <drive>\ProgramData\tolVANE\: a root
// (which includes a UNC prefix), a drive, or a parent level would leave it. '/' counts as a
// separator as well as '\', since both separate levels on Windows. A level of dots and blanks
// with two or more dots is taken for a parent level too: Windows trims trailing dots and blanks
// from a level. A NUL would make the folder created and the path handed to the engine name
// different places, and a level longer than a file system takes cannot be created.
bool IsUnusableFolderName(const std::string& name) {
    if (name.find('\0') != std::string::npos) {
        return true;
    }
    if (!name.empty() && IsSeparator(name[0])) {
        return true;
    }
    if (name.size() >= 2 && name[1] == ':') {
        return true;
    }
    std::string::size_type begin = 0;
    while (begin <= name.size()) {
        std::string::size_type end = begin;
        while (end < name.size() && !IsSeparator(name[end])) {
            ++end;
        }
        if (end - begin > kMaxLevelBytes) {
            return true;
        }
        int dots = 0;
        bool onlyDotsAndBlanks = true;
        for (std::string::size_type i = begin; i < end; ++i) {
            if (name[i] == '.') {
                ++dots;
            } else if (name[i] != ' ') {
                onlyDotsAndBlanks = false;
            }
        }
        if (onlyDotsAndBlanks && dots >= 2) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

} // namespace

std::string SaveFolderName(const std::string& configured) {
    if (configured.empty() || IsUnusableFolderName(configured)) {
        return kDefaultSaveFolder;
    }
    return configured;
}

} // namespace detail
} // namespace VekAnalytics
