#pragma once

// The one date formatter: milliseconds since 1970 as a UTC date and time, by arithmetic alone
// (no platform calendar, so every 64-bit time is shown alike everywhere).

#include <cstdint>
#include <string>

namespace vekshared {

enum class UtcStyle {
    kCompact,  // 20250314T092653042Z, as batch file names carry it
    kExtended, // 2025-03-14T09:26:53.042Z
};

namespace detail {

inline std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Decimal digits of value, with leading zeros up to width.
inline void AppendPadded(std::string& out, std::uint64_t value, std::size_t width) {
    const std::string digits = std::to_string(value);
    if (digits.size() < width) {
        out.append(width - digits.size(), '0');
    }
    out += digits;
}

} // namespace detail

// The UTC time in milliseconds since 1970 (negative before), in style; the year has four digits
// at least and a '-' before it when it lies before year 0.
inline std::string UtcText(std::int64_t milliseconds, UtcStyle style) {
    const std::int64_t seconds = detail::FloorDiv(milliseconds, 1000);
    // Taken as the remainder: seconds * 1000 leaves the 64-bit range at the earliest times.
    const std::int64_t rest = milliseconds % 1000;
    const auto millisecond = static_cast<std::uint64_t>(rest < 0 ? rest + 1000 : rest);
    const std::int64_t days = detail::FloorDiv(seconds, 86400);
    const std::int64_t secondOfDay = seconds - days * 86400;
    // Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days).
    const std::int64_t shifted = days + 719468;
    const std::int64_t era = detail::FloorDiv(shifted, 146097);
    const auto dayOfEra = static_cast<unsigned>(shifted - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);

    const bool extended = style == UtcStyle::kExtended;
    std::string text;
    if (year < 0) {
        text += '-';
    }
    detail::AppendPadded(text, year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year), 4);
    if (extended) {
        text += '-';
    }
    detail::AppendPadded(text, month, 2);
    if (extended) {
        text += '-';
    }
    detail::AppendPadded(text, day, 2);
    text += 'T';
    detail::AppendPadded(text, static_cast<std::uint64_t>(secondOfDay / 3600), 2);
    if (extended) {
        text += ':';
    }
    detail::AppendPadded(text, static_cast<std::uint64_t>(secondOfDay / 60 % 60), 2);
    if (extended) {
        text += ':';
    }
    detail::AppendPadded(text, static_cast<std::uint64_t>(secondOfDay % 60), 2);
    if (extended) {
        text += '.';
    }
    detail::AppendPadded(text, millisecond, 3);
    text += 'Z';
    return text;
}

} // namespace vekshared
