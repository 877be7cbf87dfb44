#pragma once

// A batch file's content: the header line, then one JSON line per event (see
// docs/batch-format.md).

#include "engine_settings.h"
#include "outbox.h"

#include <cstdint>
#include <string>

namespace analytics_engine {

// The format version every header carries: raised only when a reader must read differently.
constexpr int kBatchFormatVersion = 2;

struct AppInfoStrings {
    std::string info1;
    std::string info2;
    std::string info3;
};

// What a header reports besides the application's strings.
struct BatchCounts {
    std::uint64_t dropped = 0;
    std::uint64_t removed = 0;
    // Set for the first batch after the settings were read: the header then lists those that
    // differ from their defaults and the values ignored (each member only when it lists any).
    // Points into the writer's settings, which do not change while it runs.
    const EngineSettings* settings = nullptr;
};

// The header line, then one line per event of batch, in order.
std::string BuildBatch(const AppInfoStrings& appInfo, const std::string& batchId, const BatchCounts& counts,
                       const Batch& batch);

// Whether content is a whole batch file: every line ended, none empty, no NUL, and as many
// event lines as the header's "events" says.
bool IsCompleteBatch(const std::string& content);

// The "events" member of a header line, or -1.
std::int64_t HeaderEventCount(const std::string& headerLine);

} // namespace analytics_engine
