#pragma once

// A save path as the library hands it to the engine: the folder's units, widened one by one
// outside Windows, ending in a backslash.

#include <filesystem>
#include <string>

namespace vektest {

inline std::wstring SavePath(const std::filesystem::path& folder) {
#if defined(_WIN32)
    return folder.wstring() + L'\\';
#else
    std::wstring units;
    for (char byte : folder.string()) {
        units += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    return units + L'\\';
#endif
}

} // namespace vektest
