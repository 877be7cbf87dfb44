#include "vektools/system.h"

#include "system_internal.h"

#include <stdexcept>

#include <stdlib.h>
#include <time.h>
#include <windows.h>

namespace vektools {

void SetSystemDrive(const std::string& drive) {
    // Both copies of the environment: the C runtime's (getenv) and the process's
    // (GetEnvironmentVariable), which the library reads.
    if (_putenv_s("SYSTEMDRIVE", drive.c_str()) != 0 || SetEnvironmentVariableA("SYSTEMDRIVE", drive.c_str()) == 0) {
        throw std::runtime_error("cannot set SYSTEMDRIVE");
    }
}

std::uint64_t ProcessId() { return GetCurrentProcessId(); }

namespace internal {

std::optional<std::tm> UtcCalendar(std::int64_t seconds) {
    const __time64_t time = seconds;
    std::tm fields{};
    if (_gmtime64_s(&fields, &time) != 0) {
        return std::nullopt;
    }
    return fields;
}

} // namespace internal
} // namespace vektools
