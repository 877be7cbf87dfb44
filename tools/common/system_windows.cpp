/*
 * Supplies the process id and UTC calendar conversion through Windows calls.
 */
#include "vektools/system.h"

#include "system_internal.h"

#include <stdlib.h>
#include <time.h>
#include <windows.h>

namespace vektools {

std::uint64_t ProcessId() { return GetCurrentProcessId(); }

namespace internal {

std::optional<std::tm> UtcCalendar(std::int64_t seconds) {
    const __time64_t time = seconds;
    std::tm fields{};
    // Zero means success; a time outside the supported range gives no value.
    if (_gmtime64_s(&fields, &time) != 0) {
        return std::nullopt;
    }
    return fields;
}

} // namespace internal
} // namespace vektools
