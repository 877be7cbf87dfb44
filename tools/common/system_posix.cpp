/*
 * Supplies the process id and UTC calendar conversion through POSIX calls.
 */
#include "vektools/system.h"

#include "system_internal.h"


#include <unistd.h>

namespace vektools {

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(getpid()); }

namespace internal {

std::optional<std::tm> UtcCalendar(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm fields{};
    // A null result means the time has no representable calendar date.
    if (gmtime_r(&time, &fields) == nullptr) {
        return std::nullopt;
    }
    return fields;
}

} // namespace internal
} // namespace vektools
