#include "file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

namespace analytics_engine {

namespace {

std::wstring NativeFolder(const std::wstring& folder) {
    std::wstring path = folder;
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) {
        path += L'\\';
    }
    return path;
}

bool WriteAll(HANDLE file, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 1u << 30));
        DWORD done = 0;
        if (!::WriteFile(file, content.data() + written, chunk, &done, nullptr) || done == 0) {
            return false;
        }
        written += done;
    }
    return true;
}

} // namespace

wchar_t FileNameUnit(wchar_t unit) { return unit; }

bool WriteFileAtomically(const std::wstring& folder, const std::wstring& name, const std::string& content) {
    const std::wstring target = NativeFolder(folder) + name;
    const std::wstring temporary = target + L".tmp";
    if (temporary.find(L'\0') != std::wstring::npos) {
        return false;
    }
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = WriteAll(file, content) && ::FlushFileBuffers(file) != 0;
    ok = ::CloseHandle(file) != 0 && ok;
    ok = ok && ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        ::DeleteFileW(temporary.c_str());
    }
    return ok;
}

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(::GetCurrentProcessId()); }

} // namespace analytics_engine
