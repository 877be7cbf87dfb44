#pragma once

// Turns event trees into the JSON text of a batch file's lines.

#include "Analytics/Analytics.h"

#include <string>

namespace analytics_engine {

// Appends text as a JSON string: valid UTF-8 byte for byte, '"', '\' and every byte below 0x20
// escaped, and each maximal subpart of an ill-formed sequence replaced by one U+FFFD.
void AppendJsonString(std::string& out, const std::string& text);

// Appends node as one JSON value: a string node as a string, an integer node as a number, any
// other node as an array when none of its children is named, else as an object whose members
// are its children in order (an unnamed child under the key "", duplicate keys kept).
void AppendJson(std::string& out, const AnalyticsNode& node);

} // namespace analytics_engine
