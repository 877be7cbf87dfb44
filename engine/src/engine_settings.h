#pragma once

// The engine's settings: environment variables read once each time its writer starts (at
// AnalyticsContainer::Initialize), checked against one table (docs/batch-format.md, "Engine
// settings").

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace analytics_engine {

constexpr std::uint64_t kDefaultMaxDelayMs = 10000;
// Above this the loss bound means nothing: a day.
constexpr std::uint64_t kGreatestMaxDelayMs = 86400000;
constexpr std::uint64_t kDefaultQuotaBytes = 100000000;
constexpr std::uint64_t kDefaultMaxHeldBytes = std::uint64_t{64} * 1024 * 1024;
// The queue keeps three quarters of the held bytes' cap: at this least cap 768 KiB, some 800 of
// the library's events (a click event counts about 1 KB), so that no setting makes the engine
// drop every event.
constexpr std::uint64_t kLeastMaxHeldBytes = std::uint64_t{1024} * 1024;
// A batch file holds at most the queued share of the cap, and the next start finishes a killed
// writer's temporary only up to the most a batch file can hold (file_limits.h): a gibibyte.
constexpr std::uint64_t kGreatestMaxHeldBytes = std::uint64_t{1} << 30;

// A setting as the first batch header after a start reports it: the variable and a text.
struct SettingNote {
    std::string name;
    std::string text;
};

struct EngineSettings {
    // The longest an event waits for its batch file (VEKANALYTICS_MAX_DELAY_MS).
    std::chrono::milliseconds maxDelay{kDefaultMaxDelayMs};
    // The save folder's batch files are kept within this many bytes (VEKANALYTICS_QUOTA_BYTES).
    std::uint64_t quotaBytes = kDefaultQuotaBytes;
    // Held and queued events' bytes are kept within this (VEKANALYTICS_MAX_HELD_BYTES).
    std::uint64_t maxHeldBytes = kDefaultMaxHeldBytes;
    // VEKANALYTICS_DEBUG on: write failures reported on standard error.
    bool debug = false;
    // VEKANALYTICS_SYNC_EACH_FILE on: every batch file is synced before its rename and the
    // folder after it, so that a file that exists has survived a power cut.
    bool syncEachFile = false;

    // The settings that differ from their defaults, each with its value as a JSON number or
    // true/false, in the table's order.
    std::vector<SettingNote> changed;
    // The values ignored (their defaults used instead), each as it was set, at most
    // kMostShownBytes of it.
    std::vector<SettingNote> ignored;
    // One line for standard error per value ignored: the variable, the value, why, and what is
    // used instead.
    std::string notices;
};

// How much of a value ignored is shown.
constexpr std::size_t kMostShownBytes = 64;

// The settings from lookup (a variable's value, or null when unset). An unset or empty
// variable keeps its default silently; a number that is not a plain decimal number in its
// range, and a switch that is none of 1/0, true/false, on/off (in any case), keep it too and are
// noted.
EngineSettings ReadEngineSettings(const std::function<const char*(const char*)>& lookup);

// The settings from the process's environment.
EngineSettings ReadEngineSettings();

// At most this many events are held and queued.
constexpr std::uint64_t kMaxUnwrittenEvents = 10000;
// After a failed write the backlog goes out in files of at most this many events.
constexpr unsigned int kRecoveryBatchEvents = 300;

} // namespace analytics_engine
