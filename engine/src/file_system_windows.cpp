#include "file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <system_error>

namespace analytics_engine {

namespace {

HANDLE Handle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Must run right after the failed call, since another API call may overwrite the code. Zero
// becomes ERROR_GEN_FAILURE, so a failure is never taken for success.
int LastError() {
    const DWORD error = ::GetLastError();
    return error == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(error);
}

// Win32 stops at the first null character, so a path holding one would act on a different, shorter
// name.
bool Nameable(const std::filesystem::path& path) { return path.native().find(L'\0') == std::wstring::npos; }

// Opens a regular file for reading, sharing only its deletion: never through a link or another
// reparse point, never a device or pipe.
int OpenRegular(const std::filesystem::path& file, HANDLE& opened) {
    if (!Nameable(file)) {
        return ERROR_INVALID_NAME;
    }
    opened = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = ::GetFileType(opened) == FILE_TYPE_DISK && ::GetFileInformationByHandle(opened, &info) &&
                         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!regular) {
        ::CloseHandle(opened);
        return ERROR_CANT_ACCESS_FILE;
    }
    return 0;
}

// Reads from where file stands to its end, or to its first line's end when firstLineOnly (the
// '\n' left out, a NUL kept); ERROR_FILE_TOO_LARGE beyond most bytes.
int ReadBounded(HANDLE file, std::string& content, bool firstLineOnly, std::size_t most) {
    content.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            return LastError();
        }
        if (got == 0) {
            return 0;
        }
        const Kept kept = KeepChunk(content, buffer, got, firstLineOnly, most);
        if (kept != Kept::kMore) {
            return kept == Kept::kTooLarge ? static_cast<int>(ERROR_FILE_TOO_LARGE) : 0;
        }
    }
}

class WindowsFileSystem final : public FileSystem {
public:
    int CreateFolders(const std::filesystem::path& folder) override {
        if (!Nameable(folder)) {
            return ERROR_INVALID_NAME;
        }
        const std::wstring& path = folder.native();
        // Every level, so that a removed tree comes back whole. Levels that cannot be made (a
        // drive, a server's share, one that exists) are passed over: only the last one counts.
        DWORD lastError = 0;
        // For "C:\a\b" the levels are "C:", "C:\a" and the full path. Searching from index 1 keeps
        // a leading separator from giving an empty level.
        for (std::size_t end = path.find_first_of(L"\\/", 1);; end = path.find_first_of(L"\\/", end + 1)) {
            const std::wstring level = path.substr(0, end);
            if (!level.empty() && !::CreateDirectoryW(level.c_str(), nullptr)) {
                lastError = ::GetLastError();
            }
            if (end == std::wstring::npos) {
                break;
            }
        }
        // What exists now decides the result: a folder that was already there is success, a file
        // in its place is ERROR_DIRECTORY.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return lastError != 0 ? static_cast<int>(lastError) : LastError();
        }
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : static_cast<int>(ERROR_DIRECTORY);
    }

    // CREATE_NEW refuses an existing file, with a code IsNameTaken recognizes. The handle is set
    // only on success and can write but not read.
    int CreateLocked(const std::filesystem::path& file, FileHandle& handle) override {
        if (!Nameable(file)) {
            return ERROR_INVALID_NAME;
        }
        // Shares deletion only, so that the file can be renamed while open and nobody else reads it.
        const HANDLE opened = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            return LastError();
        }
        handle = reinterpret_cast<FileHandle>(opened);
        return 0;
    }

    int OpenUnlocked(const std::filesystem::path& file, FileHandle& handle) override {
        HANDLE opened = INVALID_HANDLE_VALUE;
        if (const int error = OpenRegular(file, opened)) {
            return error;
        }
        handle = reinterpret_cast<FileHandle>(opened);
        return 0;
    }

    int Write(FileHandle handle, const char* data, std::size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB:
            // 2.5 GiB takes at least three calls.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
            DWORD done = 0;
            if (!::WriteFile(Handle(handle), data + written, chunk, &done, nullptr)) {
                return LastError();
            }
            // A success that wrote nothing would otherwise repeat this loop forever.
            if (done == 0) {
                return ERROR_WRITE_FAULT;
            }
            written += done;
        }
        return 0;
    }

    int Read(FileHandle handle, std::string& content, std::size_t most) override {
        content.clear();
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(Handle(handle), &size)) {
            return LastError();
        }
        if (static_cast<std::uint64_t>(size.QuadPart) > most) {
            return ERROR_FILE_TOO_LARGE;
        }
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(Handle(handle), start, nullptr, FILE_BEGIN)) {
            return LastError();
        }
        return ReadBounded(Handle(handle), content, false, most);
    }

    int Sync(FileHandle handle) override { return ::FlushFileBuffers(Handle(handle)) ? 0 : LastError(); }

    // No such hint here: the system's cache writes the data out by itself.
    int StartWriteBack(FileHandle) override { return 0; }

    int Truncate(FileHandle handle) override {
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(Handle(handle), start, nullptr, FILE_BEGIN) || !::SetEndOfFile(Handle(handle))) {
            return LastError();
        }
        return 0;
    }

    int Close(FileHandle handle) override { return ::CloseHandle(Handle(handle)) ? 0 : LastError(); }

    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (!Nameable(from) || !Nameable(to)) {
            return ERROR_INVALID_NAME;
        }
        // Without the replace flag an existing target makes the move fail instead of being
        // overwritten.
        return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : LastError();
    }

    int Remove(const std::filesystem::path& file) override {
        if (!Nameable(file)) {
            return ERROR_INVALID_NAME;
        }
        return ::DeleteFileW(file.c_str()) ? 0 : LastError();
    }

    int SyncFolder(const std::filesystem::path&) override { return 0; }

    int List(const std::filesystem::path& folder, std::vector<FolderEntry>& entries) override {
        entries.clear();
        WIN32_FIND_DATAW found{};
        const std::wstring pattern = folder.native() + L"\\*";
        const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return LastError();
        }
        do {
            constexpr DWORD kNotRegular =
                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
            if ((found.dwFileAttributes & kNotRegular) == 0) {
                const std::uint64_t size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
                entries.push_back(FolderEntry{std::filesystem::path(found.cFileName), size});
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return 0;
    }

    int ReadFirstLine(FileHandle handle, std::string& line, std::size_t most) override {
        line.clear();
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(Handle(handle), start, nullptr, FILE_BEGIN)) {
            return LastError();
        }
        return ReadBounded(Handle(handle), line, true, most);
    }
};

} // namespace

FileSystem& NativeFileSystem() {
    // Never destroyed: the engine may still use it while the DLL is detached at exit.
    static FileSystem* const native = new WindowsFileSystem();
    return *native;
}

wchar_t FileNameUnit(wchar_t unit) { return unit; }

// False only at a low surrogate, where a cut could split a pair.
bool IsNameBoundary(const std::wstring& name, std::size_t index) {
    return index >= name.size() || name[index] < 0xDC00 || name[index] > 0xDFFF;
}

std::size_t NameBytes(const std::wstring& units) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned long unit = static_cast<unsigned long>(units[i]);
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                          units[i + 1] <= 0xDFFF;
        if (pair) {
            bytes += 4;
            ++i;
        } else {
            bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    return bytes;
}

std::filesystem::path NativeFolder(const std::wstring& folder) {
    std::wstring path = folder;
    // "D:\logs\\" becomes "D:\logs", but "C:\" keeps its separator, because "C:" alone means the
    // drive's current folder.
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && path[path.size() - 2] != L':') {
        path.pop_back();
    }
    return path;
}

std::filesystem::path NativeName(const std::wstring& name) { return name; }

std::wstring NameUnits(const std::filesystem::path& name) { return name.native(); }

bool IsNameTaken(int error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }
// Windows reports a missing parent folder and a missing file differently; both count.
bool IsMissing(int error) { return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND; }

std::string ErrorText(int error) { return std::system_category().message(error); }

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(::GetCurrentProcessId()); }

} // namespace analytics_engine
