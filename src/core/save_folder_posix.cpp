#include "core/save_folder.h"

#include <cstdlib>

#include <sys/stat.h>
#include <sys/types.h>

namespace VekAnalytics {
namespace detail {

namespace {
std::string NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}
} // namespace

std::string SystemDrive() {
    std::string drive = NonEmptyVariable("SYSTEMDRIVE");
    if (!drive.empty()) {
        return drive;
    }
    drive = NonEmptyVariable("XDG_STATE_HOME");
    if (!drive.empty()) {
        return drive;
    }
    const std::string home = NonEmptyVariable("HOME");
    return home.empty() ? std::string() : home + "/.local/state";
}

void CreateFolderTree(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Each level in turn, from the top; a level that exists or cannot be made is passed over,
    // and the deeper ones then fail on their own.
    for (std::string::size_type end = native.find('/', 1); ; end = native.find('/', end + 1)) {
        const std::string level = native.substr(0, end);
        if (!level.empty()) {
            ::mkdir(level.c_str(), 0777);
        }
        if (end == std::string::npos) {
            break;
        }
    }
}

std::wstring WidenForEngine(const std::string& narrow) {
    std::wstring wide;
    wide.reserve(narrow.size());
    for (char c : narrow) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

} // namespace detail
} // namespace VekAnalytics
