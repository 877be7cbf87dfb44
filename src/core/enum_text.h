#pragma once

// The fixed words that enumerations are recorded as. Each enumeration keeps one table of
// {value, text} pairs beside it; a value that the table does not list, out of range or
// negative, takes the fallback that the caller names.

#include <cstddef>

namespace VekAnalytics {
namespace detail {

template <class Enum>
struct EnumText {
    Enum value;
    const char* text;
};

// The text that table gives value, or null when the table does not list value: for a caller
// that leaves things as they are for an unlisted value.
template <class Enum, std::size_t N>
constexpr const char* FindText(const EnumText<Enum> (&table)[N], Enum value) {
    for (const EnumText<Enum>& entry : table) {
        if (entry.value == value) {
            return entry.text;
        }
    }
    return nullptr;
}

// The text that table gives value, or fallback when the table does not list value.
template <class Enum, std::size_t N>
constexpr const char* TextOf(const EnumText<Enum> (&table)[N], Enum value, const char* fallback) {
    const char* text = FindText(table, value);
    return text != nullptr ? text : fallback;
}

} // namespace detail
} // namespace VekAnalytics
