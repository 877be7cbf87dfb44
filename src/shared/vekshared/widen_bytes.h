#pragma once

// The one byte-widening helper: how a narrow setting travels in the engine's wide interface.

#include <string>
#include <string_view>

namespace vekshared {

// Each byte of bytes as one wide unit of the same value (0 to 255), never a code-page conversion.
inline std::wstring WidenBytes(std::string_view bytes) {
    std::wstring units;
    units.reserve(bytes.size());
    for (const char byte : bytes) {
        units += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    return units;
}

} // namespace vekshared
