#include "core/save_folder.h"
#include "vekshared/widen_bytes.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

namespace VekAnalytics {
namespace detail {

namespace {

std::string DriveVariable() {
    // The process environment itself, as the shell and other modules see it.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetEnvironmentVariableA("SYSTEMDRIVE", buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size()) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(length);
    }
}

// Whether path names something that is there but is no folder. A path that names nothing yet
// may still become the folder.
bool NamesSomethingElse(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

std::string SystemDrive() {
    const std::string drive = DriveVariable();
    if (drive.empty() || NamesSomethingElse(drive)) {
        return "C:";
    }
    return drive;
}

void CreateFolderTree(const std::string& path) { SHCreateDirectoryExA(nullptr, path.c_str(), nullptr); }

std::wstring WidenInCodePage(const std::string& narrow, unsigned int codePage) {
    if (narrow.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(narrow.size());
    const int units = MultiByteToWideChar(codePage, 0, narrow.data(), size, nullptr, 0);
    if (units <= 0) {
        // Only a broken call fails; keep the path rather than lose it.
        return vekshared::WidenBytes(narrow);
    }
    std::wstring wide(static_cast<std::wstring::size_type>(units), L'\0');
    MultiByteToWideChar(codePage, 0, narrow.data(), size, &wide[0], units);
    return wide;
}

std::wstring WidenForEngine(const std::string& narrow) { return WidenInCodePage(narrow, CP_ACP); }

std::wstring WideFolderPathInCodePage(const std::string& folder, unsigned int codePage) {
    return WidenInCodePage(folder, codePage) + L'\\';
}

std::wstring WideFolderPath(const std::string& folder) { return WideFolderPathInCodePage(folder, CP_ACP); }

} // namespace detail
} // namespace VekAnalytics
