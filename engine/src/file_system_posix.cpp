#include "file_system.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace analytics_engine {

namespace {

char NarrowUnit(wchar_t unit) { return static_cast<char>(static_cast<unsigned char>(FileNameUnit(unit))); }

// The folder as a byte path ending in '/', with '\' read as a separator.
std::string NativeFolder(const std::wstring& folder) {
    std::string path;
    path.reserve(folder.size() + 1);
    for (wchar_t unit : folder) {
        const char byte = NarrowUnit(unit);
        path += byte == '\\' ? '/' : byte;
    }
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string NativeName(const std::wstring& name) {
    std::string bytes;
    bytes.reserve(name.size());
    for (wchar_t unit : name) {
        bytes += NarrowUnit(unit);
    }
    return bytes;
}

bool WriteAll(int fd, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t result = ::write(fd, content.data() + written, content.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

} // namespace

wchar_t FileNameUnit(wchar_t unit) { return static_cast<wchar_t>(static_cast<unsigned long>(unit) & 0xFFu); }

bool WriteFileAtomically(const std::wstring& folder, const std::wstring& name, const std::string& content) {
    const std::string target = NativeFolder(folder) + NativeName(name);
    const std::string temporary = target + ".tmp";
    // A NUL would cut the path short and name another file.
    if (temporary.find('\0') != std::string::npos) {
        return false;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

} // namespace analytics_engine
