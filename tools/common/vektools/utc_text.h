#pragma once

#include <cstdint>
#include <string>

namespace vektools {

// Milliseconds since 1970 as UTC text, 2026-12-24T11:26:56.123Z; "out of range" for a time the
// platform's calendar cannot show.
std::string UtcText(std::int64_t milliseconds);

} // namespace vektools
