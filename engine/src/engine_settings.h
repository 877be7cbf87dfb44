#pragma once

// The engine's settings, read from the environment whenever its writer starts
// (docs/batch-format.md, "Engine settings").

#include <chrono>
#include <cstdint>

namespace analytics_engine {

struct EngineSettings {
    // The longest an event waits for its batch file (VEKANALYTICS_MAX_DELAY_MS).
    std::chrono::milliseconds maxDelay{10000};
    // The save folder's batch files are kept within this many bytes (VEKANALYTICS_QUOTA_BYTES).
    std::uint64_t quotaBytes = 100000000;
    // Held and queued events' bytes are kept within this (VEKANALYTICS_MAX_HELD_BYTES).
    std::uint64_t maxHeldBytes = 64ull * 1024 * 1024;
    // VEKANALYTICS_DEBUG set: write failures reported on standard error.
    bool debug = false;
    // VEKANALYTICS_SYNC_EACH_FILE "1": every batch file is synced before its rename and the
    // folder after it, so that a file that exists has survived a power cut.
    bool syncEachFile = false;
};

// The settings from the environment; a number that is unset, empty, zero or not a decimal
// number keeps its default.
EngineSettings ReadEngineSettings();

// At most this many events are held and queued.
constexpr std::uint64_t kMaxUnwrittenEvents = 10000;
// After a failed write the backlog goes out in files of at most this many events.
constexpr unsigned int kRecoveryBatchEvents = 300;

} // namespace analytics_engine
