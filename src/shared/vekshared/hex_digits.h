#pragma once

// The one table of hex digits: lower case, as batch ids and JSON's \u00XX escapes are written.

namespace vekshared {

inline constexpr char kHexDigits[] = "0123456789abcdef";

} // namespace vekshared
