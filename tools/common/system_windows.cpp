#include "vektools/system.h"

#include <windows.h>

namespace vektools {

std::uint64_t ProcessId() { return GetCurrentProcessId(); }

} // namespace vektools
