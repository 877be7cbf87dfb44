#include "batch_writer.h"

#include "file_system.h"
#include "json_writer.h"

#include <cstddef>
#include <cwchar>

namespace analytics_engine {

namespace {

constexpr wchar_t kForbiddenInPrefix[] = L"<>:\"/\\|?*.";

bool IsForbiddenInPrefix(wchar_t unit) {
    return static_cast<unsigned long>(unit) < 0x20 || std::wcschr(kForbiddenInPrefix, unit) != nullptr;
}

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days).
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Decimal digits of value, with leading zeros up to width.
void AppendPadded(std::string& out, std::uint64_t value, std::size_t width) {
    const std::string digits = std::to_string(value);
    if (digits.size() < width) {
        out.append(width - digits.size(), '0');
    }
    out += digits;
}

} // namespace

std::string BuildBatch(const AppInfoStrings& appInfo, std::uint64_t dropped, const AnalyticsNode& events) {
    std::string out = "{\"appInfo\":{\"info1\":";
    AppendJsonString(out, appInfo.info1);
    out += ",\"info2\":";
    AppendJsonString(out, appInfo.info2);
    out += ",\"info3\":";
    AppendJsonString(out, appInfo.info3);
    out += "},\"dropped\":";
    out += std::to_string(dropped);
    out += ",\"events\":";
    out += std::to_string(events.size());
    out += "}\n";
    for (unsigned int i = 0; i < events.size(); ++i) {
        AppendJson(out, events.childAt(i));
        out += '\n';
    }
    return out;
}

std::wstring SafeFileNamePrefix(const std::wstring& prefix) {
    std::wstring safe;
    safe.reserve(prefix.size());
    for (wchar_t unit : prefix) {
        const wchar_t native = FileNameUnit(unit);
        safe += IsForbiddenInPrefix(native) ? L'_' : native;
    }
    return safe;
}

std::wstring BatchFileName(const std::wstring& safePrefix, std::int64_t utcMilliseconds, std::uint64_t processId,
                           std::uint64_t sequence) {
    const std::int64_t seconds = FloorDiv(utcMilliseconds, 1000);
    const std::int64_t days = FloorDiv(seconds, 86400);
    const std::int64_t secondOfDay = seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    std::string text;
    AppendPadded(text, static_cast<std::uint64_t>(year), 4);
    AppendPadded(text, month, 2);
    AppendPadded(text, day, 2);
    text += 'T';
    AppendPadded(text, static_cast<std::uint64_t>(secondOfDay / 3600), 2);
    AppendPadded(text, static_cast<std::uint64_t>(secondOfDay / 60 % 60), 2);
    AppendPadded(text, static_cast<std::uint64_t>(secondOfDay % 60), 2);
    AppendPadded(text, static_cast<std::uint64_t>(utcMilliseconds - seconds * 1000), 3);
    text += "Z-";
    AppendPadded(text, processId, 1);
    text += '-';
    AppendPadded(text, sequence, 10);
    text += ".jsonl";
    std::wstring name = safePrefix;
    for (char c : text) {
        name += static_cast<wchar_t>(c);
    }
    return name;
}

} // namespace analytics_engine
