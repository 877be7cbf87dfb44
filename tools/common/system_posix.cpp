#include "vektools/system.h"

#include <unistd.h>

namespace vektools {

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(getpid()); }

} // namespace vektools
