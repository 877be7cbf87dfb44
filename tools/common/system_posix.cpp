#include "vektools/system.h"

#include "system_internal.h"

#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

namespace vektools {

void SetSystemDrive(const std::string& drive) {
    if (setenv("SYSTEMDRIVE", drive.c_str(), 1) != 0) {
        throw std::runtime_error("cannot set SYSTEMDRIVE");
    }
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(getpid()); }

namespace internal {

std::optional<std::tm> UtcCalendar(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (gmtime_r(&time, &fields) == nullptr) {
        return std::nullopt;
    }
    return fields;
}

} // namespace internal
} // namespace vektools
