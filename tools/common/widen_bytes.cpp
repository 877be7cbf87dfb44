/*
 * Widens bytes one for one, without decoding them.
 */
#include "vektools/system.h"

namespace vektools {

std::wstring WidenBytes(const std::string& bytes) {
    std::wstring units;
    units.reserve(bytes.size());
    for (const char byte : bytes) {
        // Without the unsigned char step, byte 0xE9 would sign-extend where char is signed.
        units += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    return units;
}

} // namespace vektools
