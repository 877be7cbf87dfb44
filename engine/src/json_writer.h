#pragma once

// Turns event trees into the JSON text of a batch file's lines.

#include "Analytics/Analytics.h"

#include <string>

namespace analytics_engine {

// Appends text as a JSON string: valid UTF-8 byte for byte, '"', '\' and every byte below 0x20
// escaped, and each maximal subpart of an ill-formed sequence replaced by one U+FFFD.
void AppendJsonString(std::string& out, const std::string& text);

// Appends node as one JSON value: a string node as a string, an integer node as a number, any
// other node as an array when none of its children is named, else as an object with one member
// per key (an unnamed child's key is ""), at the place of the key's first child and holding its
// last child. Needs no recursion, so a tree of any depth is written; linear in the tree's size.
void AppendJson(std::string& out, const AnalyticsNode& node);

// Appends the children of events from index from on, each as AppendJson writes it and ended by
// '\n': a batch file's event lines.
void AppendJsonLines(std::string& out, const AnalyticsNode& events, unsigned int from);

} // namespace analytics_engine
