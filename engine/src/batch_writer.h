#pragma once

// A batch file: its name and its JSON Lines content (see docs/batch-format.md).

#include "Analytics/Analytics.h"

#include <cstdint>
#include <string>

namespace analytics_engine {

struct AppInfoStrings {
    std::string info1;
    std::string info2;
    std::string info3;
};

// The header line, then one line per child of events, in order.
std::string BuildBatch(const AppInfoStrings& appInfo, std::uint64_t dropped, const AnalyticsNode& events);

// The prefix with every unit that could make a file name leave its folder, name a device or be
// refused by Windows replaced by '_': '<' '>' ':' '"' '/' '\' '|' '?' '*' '.' and units below 0x20.
std::wstring SafeFileNamePrefix(const std::wstring& prefix);

// <prefix><yyyyMMddTHHmmssSSSZ>-<pid>-<sequence, 10 digits at least>.jsonl; prefix already safe.
std::wstring BatchFileName(const std::wstring& safePrefix, std::int64_t utcMilliseconds, std::uint64_t processId,
                           std::uint64_t sequence);

} // namespace analytics_engine
