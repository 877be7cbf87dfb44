#include "core/save_folder.h"
#include "vekshared/widen_bytes.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace VekAnalytics {
namespace detail {

namespace {

std::string NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether path names something that is there but is no folder: a file, a device, a link that
// leads nowhere or to a file. A path that names nothing yet may still become the folder.
bool NamesSomethingElse(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) {
        return !S_ISDIR(status.st_mode);
    }
    return ::lstat(path.c_str(), &status) == 0;
}

// The home folder of the process's user in the password database, or "" when there is none.
std::string PasswordHome() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384u);
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) {
            return std::string();
        }
        return found->pw_dir;
    }
}

// Whether fd is a folder of the process's user; if so, only the user may use it from now on.
bool MakePrivateIfOwn(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        return false;
    }
    return (status.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0;
}

} // namespace

std::string UserStateFolder() {
    // A relative XDG_STATE_HOME is invalid and ignored.
    const std::string state = NonEmptyVariable("XDG_STATE_HOME");
    if (!state.empty() && state[0] == '/') {
        return state;
    }
    std::string home = NonEmptyVariable("HOME");
    if (home.empty()) {
        home = PasswordHome();
        if (home.empty() || home[0] != '/' || !IsFolder(home)) {
            return PrivateFolderIn("/tmp");
        }
    }
    return home + "/.local/state";
}

std::string PrivateFolderIn(const std::string& parent) {
    const std::string name = parent + "/vekanalytics-" + std::to_string(::getuid());
    ::mkdir(name.c_str(), 0700);
    // O_NOFOLLOW: a link planted under that name is not followed to a folder of someone else's.
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const bool own = MakePrivateIfOwn(fd);
        ::close(fd);
        if (own) {
            return name;
        }
    }
    // The name is taken by something that is not ours: a new folder under a name of its own.
    std::string pattern = name + "-XXXXXX";
    return ::mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

std::string SystemDrive() {
    // A relative drive ("C:", as a Windows habit sets it) would put the folder under whatever
    // the current folder is: it is ignored, like a relative XDG_STATE_HOME.
    const std::string drive = NonEmptyVariable("SYSTEMDRIVE");
    if (!drive.empty() && drive[0] == '/' && !NamesSomethingElse(drive)) {
        return drive;
    }
    return UserStateFolder();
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
    for (std::string::size_type end = native.find('/', 1);; end = native.find('/', end + 1)) {
        const std::string level = native.substr(0, end);
        if (!level.empty()) {
            ::mkdir(level.c_str(), 0777);
        }
        if (end == std::string::npos) {
            break;
        }
    }
}

std::wstring WidenForEngine(const std::string& narrow) { return vekshared::WidenBytes(narrow); }

std::wstring WideFolderPath(const std::string& folder) { return WidenForEngine(folder) + L'\\'; }

} // namespace detail
} // namespace VekAnalytics
