/*
 * Formats a millisecond count as UTC text with a three-digit fraction; the calendar fields come
 * from internal::UtcCalendar, whose empty result becomes "out of range".
 */
#include "vektools/utc_text.h"

#include "system_internal.h"

#include <iomanip>
#include <sstream>

namespace vektools {

std::string UtcText(std::int64_t milliseconds) {
    // Floor division, so that times before 1970 keep a positive millisecond part.
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t rest = milliseconds % 1000;
    // -1 divides to second 0, rest -1, which becomes second -1, rest 999:
    // 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    const std::optional<std::tm> fields = internal::UtcCalendar(seconds);
    if (!fields) {
        return "out of range";
    }
    std::ostringstream text;
    // The fill character stays set, but setw applies to one value only, so it is repeated for each
    // field.
    text << std::setfill('0') << std::setw(4) << fields->tm_year + 1900 << '-' << std::setw(2) << fields->tm_mon + 1
         << '-' << std::setw(2) << fields->tm_mday << 'T' << std::setw(2) << fields->tm_hour << ':' << std::setw(2)
         << fields->tm_min << ':' << std::setw(2) << fields->tm_sec << '.' << std::setw(3) << rest << 'Z';
    return text.str();
}

} // namespace vektools
