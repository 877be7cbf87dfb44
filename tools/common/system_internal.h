#pragma once

// What the platform files give the rest of the tools' common code.

#include <cstdint>
#include <ctime>
#include <optional>

namespace vektools::internal {

// The UTC calendar fields of a time in seconds since 1970, when the platform can show it.
std::optional<std::tm> UtcCalendar(std::int64_t seconds);

} // namespace vektools::internal
