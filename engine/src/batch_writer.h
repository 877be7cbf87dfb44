#pragma once

// A batch file: its name and its JSON Lines content (see docs/batch-format.md).

#include "outbox.h"

#include <cstdint>
#include <string>

namespace analytics_engine {

struct AppInfoStrings {
    std::string info1;
    std::string info2;
    std::string info3;
};

// What a header reports besides the application's strings.
struct BatchCounts {
    std::uint64_t dropped = 0;
    std::uint64_t removed = 0;
};

// The header line, then one line per event of batch, in order.
std::string BuildBatch(const AppInfoStrings& appInfo, const std::string& batchId, const BatchCounts& counts,
                       const Batch& batch);

// Whether content is a whole batch file: every line ended, none empty, no NUL, and as many
// event lines as the header's "events" says.
bool IsCompleteBatch(const std::string& content);

// The "events" member of a header line, or -1.
std::int64_t HeaderEventCount(const std::string& headerLine);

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
