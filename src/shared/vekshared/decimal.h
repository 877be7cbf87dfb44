#pragma once

// The one decimal parser of the engine, the library and the tools.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace vekshared {

// Whether the whole of text is a decimal number that fits value: digits only (no sign, blank,
// point or unit); value is set only then.
inline bool ParseDecimal(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    std::uint64_t parsed = 0;
    const char* const end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end) {
        return false;
    }
    value = parsed;
    return true;
}

// The same for wide units: each must be an ASCII digit.
inline bool ParseDecimal(std::wstring_view units, std::uint64_t& value) {
    // More digits than this overflow anyway (leading zeros aside, which names never carry).
    constexpr std::size_t kMostDigits = 40;
    char digits[kMostDigits];
    if (units.size() > kMostDigits) {
        return false;
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] < L'0' || units[i] > L'9') {
            return false;
        }
        digits[i] = static_cast<char>(units[i]);
    }
    return ParseDecimal(std::string_view(digits, units.size()), value);
}

} // namespace vekshared
