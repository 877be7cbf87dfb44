#include "core/save_folder.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

namespace VekAnalytics {
namespace detail {

std::string SystemDrive() {
    // The process environment itself, as the shell and other modules see it.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetEnvironmentVariableA("SYSTEMDRIVE", buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return "C:";
        }
        if (length < buffer.size()) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(length);
    }
}

void CreateFolderTree(const std::string& path) { SHCreateDirectoryExA(nullptr, path.c_str(), nullptr); }

std::wstring WidenForEngine(const std::string& narrow) {
    if (narrow.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(narrow.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0);
    if (units <= 0) {
        // Only a broken call fails; keep the path rather than lose it.
        std::wstring wide;
        for (char c : narrow) {
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
        return wide;
    }
    std::wstring wide(static_cast<std::wstring::size_type>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, &wide[0], units);
    return wide;
}

} // namespace detail
} // namespace VekAnalytics
