#pragma once

// The few process-wide facts tools and tests set or read, the same way on every platform.

#include <cstdint>
#include <string>

namespace vektools {

// Sets SYSTEMDRIVE in the process environment, where the library looks for the system drive;
// outside Windows a relative path is made absolute first, since the library ignores a relative
// drive there. Throws std::runtime_error when the environment cannot be changed.
void SetSystemDrive(const std::string& drive);

// The id of the running process.
std::uint64_t ProcessId();

} // namespace vektools
