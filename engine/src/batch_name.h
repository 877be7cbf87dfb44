#pragma once

// A batch file's name: the safe prefix, the time of writing in UTC, the process and the
// sequence (see docs/batch-format.md, "File names"); and the random batch ids.

#include <cstddef>
#include <cstdint>
#include <string>

namespace analytics_engine {

// 128 random bits as 32 lower-case hex digits.
std::string NewBatchId();

// The prefix with every unit that could make a file name leave its folder, name a device or be
// refused by Windows replaced by '_': '<' '>' ':' '"' '/' '\' '|' '?' '*' '.' and units below 0x20.
std::wstring SafeFileNamePrefix(const std::wstring& prefix);

// The longest name, in units, of a batch file or its temporary.
constexpr std::size_t kMaxNameUnits = 255;
// What a temporary adds to its batch file's name: '.', the batch id, ".tmp".
constexpr std::size_t kTemporarySuffixUnits = 1 + 32 + 4;

// <prefix><yyyyMMddTHHmmssSSSZ>-<pid>-<sequence, 10 digits at least>.jsonl; the prefix already
// safe, and cut short (at a character's boundary) so that the temporary's name fits kMaxNameUnits.
std::wstring BatchFileName(const std::wstring& safePrefix, std::int64_t utcMilliseconds, std::uint64_t processId,
                           std::uint64_t sequence);

// The parts of a batch file's name that order it, or false for a name that is not one.
struct BatchNameKey {
    std::wstring time; // yyyyMMddTHHmmssSSS
    std::uint64_t processId = 0;
    std::uint64_t sequence = 0;
    std::size_t sequenceAt = 0; // where the sequence's digits start in the name
};
bool ParseBatchName(const std::wstring& name, BatchNameKey& key);

} // namespace analytics_engine
