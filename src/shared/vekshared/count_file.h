#pragma once

// A count file: what a process could not save, left for the next one to report. Its name,
// vekanalytics-<id>-dropped-<N>-removed-<M>.count, carries the counts, so that a file made on a
// full disk with no room for its text still counts; its text ("dropped N\nremoved M\n") is for
// people, and is all that files without counts in their names carry. Read by the engine and by
// the inspector.

#include "vekshared/decimal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vekshared {

constexpr char kCountFileEnd[] = ".count";
// The most bytes a count file holds: two short lines of decimal numbers. A larger file under a
// count file's name is not one.
constexpr std::size_t kMostCountFileBytes = 4096;

// The decimal number that follows the first marker in text; false when there is none or it
// does not fit 64 bits.
inline bool CountAfter(const std::string& text, const char* marker, std::uint64_t& value) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t first = at + std::char_traits<char>::length(marker);
    const std::size_t last = std::min(text.find_first_not_of("0123456789", first), text.size());
    return ParseDecimal(std::string_view(text).substr(first, last - first), value);
}

// Whether name is a count file's (ends in ".count", holds no ".jsonl").
inline bool IsCountFileName(const std::string& name) {
    const std::size_t endSize = sizeof kCountFileEnd - 1;
    return name.size() >= endSize && name.compare(name.size() - endSize, endSize, kCountFileEnd) == 0 &&
           name.find(".jsonl") == std::string::npos;
}

// The counts a count file's name carries; false for a name without them.
inline bool ParseCountFileName(const std::string& name, std::uint64_t& dropped, std::uint64_t& removed) {
    return IsCountFileName(name) && CountAfter(name, "-dropped-", dropped) && CountAfter(name, "-removed-", removed);
}

// The counts of a count file's text; false for text cut short or without them.
inline bool ParseCountFileText(const std::string& text, std::uint64_t& dropped, std::uint64_t& removed) {
    return !text.empty() && text.back() == '\n' && CountAfter(text, "dropped ", dropped) &&
           CountAfter(text, "removed ", removed);
}

// A count file's name, id being 32 hex digits that make it unique.
inline std::string CountFileName(const std::string& id, std::uint64_t dropped, std::uint64_t removed) {
    return "vekanalytics-" + id + "-dropped-" + std::to_string(dropped) + "-removed-" + std::to_string(removed) +
           kCountFileEnd;
}

// A count file's text.
inline std::string CountFileText(std::uint64_t dropped, std::uint64_t removed) {
    return "dropped " + std::to_string(dropped) + "\nremoved " + std::to_string(removed) + "\n";
}

} // namespace vekshared
