#include "file_system.h"
#include "vekshared/widen_bytes.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace analytics_engine {

namespace {

int Fd(FileHandle handle) { return static_cast<int>(handle); }

// Zero means success to callers, so a failure that left errno at 0 is reported as EIO.
int LastError() { return errno == 0 ? EIO : errno; }

// A path holding a NUL would name another file.
bool Nameable(const std::filesystem::path& path) { return path.native().find('\0') == std::string::npos; }

// Opens a regular file for reading: never through a link, never waiting on a FIFO or device.
int OpenRegular(const std::filesystem::path& file, int& fd) {
    if (!Nameable(file)) {
        return EINVAL;
    }
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return LastError();
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        const int error = S_ISREG(opened.st_mode) ? LastError() : EINVAL;
        ::close(fd);
        return error;
    }
    return 0;
}

// One read that is tried again when a signal cut it short.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

// A plain rename would replace an existing target; renameat2 with this flag fails with EEXIST
// instead. Only errors that can mean the call or flag is unsupported lead on to the hard link,
// where both names exist until the unlink.
int RenameNoReplace(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return LastError();
    }
#endif
    // Without renameat2 in this kernel or file system: a hard link fails on a taken name.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    return LastError();
}

class PosixFileSystem final : public FileSystem {
public:
    int CreateFolders(const std::filesystem::path& folder) override {
        if (!Nameable(folder)) {
            return EINVAL;
        }
        const std::string& path = folder.native();
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        }
        // Every level from the top, so that a removed tree comes back whole. Levels that cannot
        // be made (one that exists, one this user may not create but may pass) are passed over:
        // only the last one counts.
        int lastError = 0;
        // Starting at 1 passes over a leading '/': "/a/b" tries "/a", then, with end at npos, the
        // whole path.
        for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
            const std::string level = path.substr(0, end);
            if (!level.empty() && ::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
                lastError = LastError();
            }
            if (end == std::string::npos) {
                break;
            }
        }
        // What exists now decides: errors from making the levels are reported only if the folder
        // is still not there.
        if (::stat(path.c_str(), &info) != 0) {
            return lastError != 0 ? lastError : LastError();
        }
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }

    // O_EXCL makes a taken name fail with EEXIST. Another process can still open and lock the new
    // file before flock does; then the file is removed again and the error returned.
    int CreateLocked(const std::filesystem::path& file, FileHandle& handle) override {
        if (!Nameable(file)) {
            return EINVAL;
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            return LastError();
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved first, since close and unlink may change errno.
            const int error = LastError();
            ::close(fd);
            ::unlink(file.c_str());
            return error;
        }
        handle = fd;
        return 0;
    }

    int OpenUnlocked(const std::filesystem::path& file, FileHandle& handle) override {
        int fd = -1;
        if (const int error = OpenRegular(file, fd)) {
            return error;
        }
        struct stat opened {};
        struct stat named {};
        // The lock must be on the file that still has this name, not on one removed meanwhile.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 || ::lstat(file.c_str(), &named) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            const int error = errno == 0 || errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
            ::close(fd);
            return error;
        }
        handle = fd;
        return 0;
    }

    // write may take less than asked: if 60 of 100 bytes went out, the next round sends 40 from
    // data + 60. After an error part of the data may be in the file.
    int Write(FileHandle handle, const char* data, std::size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            const ssize_t result = ::write(Fd(handle), data + written, size - written);
            if (result < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return LastError();
            }
            written += static_cast<std::size_t>(result);
        }
        return 0;
    }

    int Read(FileHandle handle, std::string& content, std::size_t most) override {
        content.clear();
        struct stat info {};
        if (::fstat(Fd(handle), &info) != 0) {
            return LastError();
        }
        if (static_cast<std::uint64_t>(info.st_size) > most) {
            return EFBIG;
        }
        if (::lseek(Fd(handle), 0, SEEK_SET) < 0) {
            return LastError();
        }
        char buffer[65536];
        for (;;) {
            const ssize_t got = ReadSome(Fd(handle), buffer, sizeof buffer);
            if (got < 0) {
                return LastError();
            }
            if (got == 0) {
                return 0;
            }
            // Grown since it was measured.
            if (KeepChunk(content, buffer, static_cast<std::size_t>(got), false, most) == Kept::kTooLarge) {
                return EFBIG;
            }
        }
    }

    int Sync(FileHandle handle) override { return ::fsync(Fd(handle)) == 0 ? 0 : LastError(); }

    // Starts writing dirty pages to disk without waiting for them to arrive, so only Sync can
    // vouch for the data. Offset and length 0 cover the whole file.
    int StartWriteBack([[maybe_unused]] FileHandle handle) override {
#if defined(SYNC_FILE_RANGE_WRITE)
        return ::sync_file_range(Fd(handle), 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : LastError();
#else
        return 0;
#endif
    }

    int Truncate(FileHandle handle) override { return ::ftruncate(Fd(handle), 0) == 0 ? 0 : LastError(); }

    int Close(FileHandle handle) override { return ::close(Fd(handle)) == 0 ? 0 : LastError(); }

    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (!Nameable(from) || !Nameable(to)) {
            return EINVAL;
        }
        return RenameNoReplace(from.c_str(), to.c_str());
    }

    int Remove(const std::filesystem::path& file) override {
        if (!Nameable(file)) {
            return EINVAL;
        }
        return ::unlink(file.c_str()) == 0 ? 0 : LastError();
    }

    // Syncing a file does not cover its entry in the folder, so a new name is sure to outlast a
    // power cut only after this.
    int SyncFolder(const std::filesystem::path& folder) override {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return LastError();
        }
        const int result = ::fsync(fd) == 0 ? 0 : LastError();
        ::close(fd);
        return result;
    }

    int List(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) override {
        entries.clear();
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            return LastError();
        }
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info {};
            // Links are not followed and only regular files are listed, in the order readdir gives
            // them. A file removed since readdir fails here and is skipped.
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
                entries.push_back(FolderEntry{entry->d_name, static_cast<std::uint64_t>(info.st_size)});
            }
        }
        ::closedir(dir);
        return 0;
    }

    int ReadFirstLine(FileHandle handle, std::string& line, std::size_t most) override {
        line.clear();
        if (::lseek(Fd(handle), 0, SEEK_SET) < 0) {
            return LastError();
        }
        char buffer[4096];
        for (;;) {
            const ssize_t got = ReadSome(Fd(handle), buffer, sizeof buffer);
            if (got <= 0) {
                return got < 0 ? LastError() : 0;
            }
            const Kept kept = KeepChunk(line, buffer, static_cast<std::size_t>(got), true, most);
            if (kept != Kept::kMore) {
                return kept == Kept::kTooLarge ? EFBIG : 0;
            }
        }
    }
};

} // namespace

FileSystem& NativeFileSystem() {
    // Never destroyed: the writer may still use it while statics are destroyed at exit.
    static FileSystem* const native = new PosixFileSystem();
    return *native;
}

// The low byte is the one the unit was widened from, even after sign extension: 0xFFFFFFE9 and
// 0xE9 both give 0xE9.
wchar_t FileNameUnit(wchar_t unit) { return static_cast<wchar_t>(static_cast<unsigned long>(unit) & 0xFFu); }

// UTF-8 continuation bytes have 10 as their top bits. In C3 A9 the second byte masks to 80, so no
// cut is allowed before it. The end of the name is a boundary, which ends the loop in
// BatchFileName.
bool IsNameBoundary(const std::wstring& name, std::size_t index) {
    return index >= name.size() || (static_cast<unsigned long>(FileNameUnit(name[index])) & 0xC0u) != 0x80u;
}

std::size_t NameBytes(const std::wstring& units) { return units.size(); }

std::filesystem::path NativeFolder(const std::wstring& folder) {
    std::string path;
    path.reserve(folder.size());
    for (wchar_t unit : folder) {
        const char byte = static_cast<char>(static_cast<unsigned char>(FileNameUnit(unit)));
        path += byte == '\\' ? '/' : byte;
    }
    // Trailing separators are dropped, but a lone "/" stays, as it names the root.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::filesystem::path NativeName(const std::wstring& name) {
    std::string bytes;
    bytes.reserve(name.size());
    for (wchar_t unit : name) {
        bytes += static_cast<char>(static_cast<unsigned char>(FileNameUnit(unit)));
    }
    return bytes;
}

std::wstring NameUnits(const std::filesystem::path& name) { return vekshared::WidenBytes(name.native()); }

// Creating with O_EXCL, renameat2 and link all report a taken name as EEXIST.
bool IsNameTaken(int error) { return error == EEXIST; }
bool IsMissing(int error) { return error == ENOENT; }

std::string ErrorText(int error) { return std::system_category().message(error); }

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

} // namespace analytics_engine
