#pragma once

// A count file: what a process could not save, left for the next one to report. Its name,
// vekanalytics-<id>-dropped-<N>-removed-<M>.count, carries the counts, so that a file made on a
// full disk with no room for its text still counts; its text ("dropped N\nremoved M\n") is for
// people, and is all that files without counts in their names carry. Read by the engine and by
// the inspector.
//
// A claimed count file, <count file>-in-<batch id>.count, is one a process has taken into the
// batch with that id: when a batch with that id is in the folder its header reports the counts
// and the file counts no more; without that batch the file counts as a plain one.

#include "vekshared/decimal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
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

constexpr char kCountFileStart[] = "vekanalytics-";

// Whether name is a count file's: it starts "vekanalytics-", ends in ".count" and holds no
// ".jsonl". Any other file is not the engine's, and left alone.
inline bool IsCountFileName(const std::string& name) {
    const std::size_t startSize = sizeof kCountFileStart - 1;
    const std::size_t endSize = sizeof kCountFileEnd - 1;
    return name.size() >= startSize + endSize && name.compare(0, startSize, kCountFileStart) == 0 &&
           name.compare(name.size() - endSize, endSize, kCountFileEnd) == 0 && name.find(".jsonl") == std::string::npos;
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

constexpr char kClaimMark[] = "-in-";
constexpr std::size_t kBatchIdDigits = 32;

// The batch id (32 lower-case hex digits) that name (of any character type) holds from at on;
// empty when it holds none there.
template <class Char>
std::string BatchIdAt(const std::basic_string<Char>& name, std::size_t at) {
    if (at > name.size() || name.size() - at < kBatchIdDigits) {
        return std::string();
    }
    std::string id;
    for (std::size_t i = at; i < at + kBatchIdDigits; ++i) {
        const Char unit = name[i];
        if (!((unit >= Char('0') && unit <= Char('9')) || (unit >= Char('a') && unit <= Char('f')))) {
            return std::string();
        }
        id += static_cast<char>(unit);
    }
    return id;
}

// Where the claim mark of a count file's name (of any character type) starts: the name ends in
// "-in-", 32 lower-case hex digits and ".count". npos for a name that is no claim.
template <class Char>
std::size_t ClaimMarkAt(const std::basic_string<Char>& name) {
    const std::size_t endSize = sizeof kCountFileEnd - 1;
    const std::size_t markSize = sizeof kClaimMark - 1;
    if (name.size() < markSize + kBatchIdDigits + endSize) {
        return std::basic_string<Char>::npos;
    }
    const std::size_t at = name.size() - endSize - kBatchIdDigits - markSize;
    for (std::size_t i = 0; i < markSize; ++i) {
        if (name[at + i] != static_cast<Char>(kClaimMark[i])) {
            return std::basic_string<Char>::npos;
        }
    }
    if (BatchIdAt(name, at + markSize).empty()) {
        return std::basic_string<Char>::npos;
    }
    for (std::size_t i = 0; i < endSize; ++i) {
        if (name[name.size() - endSize + i] != static_cast<Char>(kCountFileEnd[i])) {
            return std::basic_string<Char>::npos;
        }
    }
    return at;
}

// The batch id a claimed count file's name carries; empty for a name that is no claim.
template <class Char>
std::string ClaimedBatchId(const std::basic_string<Char>& name) {
    const std::size_t at = ClaimMarkAt(name);
    return at == std::basic_string<Char>::npos ? std::string() : BatchIdAt(name, at + sizeof kClaimMark - 1);
}

// The most bytes of a batch file's header line (without its '\n') that the claim rule reads: the
// engine writes none longer (it cuts the application's strings), and reads no further.
constexpr std::size_t kMostHeaderBytes = std::size_t{1} << 20;

// The batch id a batch file's header line (without its '\n') names, as the engine and the
// inspector both read it for the claim rule: the 32 lower-case hex digits of the line's first
// "batchId" member, the line starting with '{' and ending with '}', within kMostHeaderBytes and
// without a NUL byte. Empty for any other line (a header cut short or damaged, or not the
// engine's), whose batch then reports no claim.
inline std::string HeaderBatchId(const std::string& line) {
    constexpr char kMember[] = "\"batchId\":\"";
    const std::size_t memberSize = sizeof kMember - 1;
    const std::size_t at = line.find(kMember);
    if (line.empty() || line.size() > kMostHeaderBytes || line.find('\0') != std::string::npos || line.front() != '{' ||
        line.back() != '}' || at == std::string::npos || line.size() < at + memberSize + kBatchIdDigits + 1 ||
        line[at + memberSize + kBatchIdDigits] != '"') {
        return std::string();
    }
    std::string id = line.substr(at + memberSize, kBatchIdDigits);
    const bool hex =
        std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex ? id : std::string();
}

// Whether a count file's counts are already reported by a batch header: its name claims it for
// a batch whose id is among batchIds, the ids of the batch files in its folder.
template <class Char>
bool IsReportedClaim(const std::basic_string<Char>& name, const std::set<std::string>& batchIds) {
    const std::string id = ClaimedBatchId(name);
    return !id.empty() && batchIds.count(id) != 0;
}

// A count file's name, id being 32 hex digits that make it unique.
inline std::string CountFileName(const std::string& id, std::uint64_t dropped, std::uint64_t removed) {
    return kCountFileStart + id + "-dropped-" + std::to_string(dropped) + "-removed-" + std::to_string(removed) +
           kCountFileEnd;
}

// A count file's text.
inline std::string CountFileText(std::uint64_t dropped, std::uint64_t removed) {
    return "dropped " + std::to_string(dropped) + "\nremoved " + std::to_string(removed) + "\n";
}

} // namespace vekshared
