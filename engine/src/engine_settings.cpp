/*
 * Reads the engine's settings from environment variables. The initializers in EngineSettings are
 * the source of the defaults: each number is parsed with its own default as the fallback.
 */
#include "engine_settings.h"

#include <cstdlib>
#include <string>

namespace analytics_engine {

namespace {

std::uint64_t PositiveNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    std::uint64_t value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        // One wrong character, as in "10s" or "-1", gives the fallback. The limit is tested before
        // multiplying, so that value * 10 + 9 still fits.
        if (*digit < '0' || *digit > '9' || value > (UINT64_MAX - 9) / 10) {
            return fallback;
        }
        value = value * 10 + static_cast<std::uint64_t>(*digit - '0');
    }
    return value == 0 ? fallback : value;
}

} // namespace

EngineSettings ReadEngineSettings() {
    EngineSettings settings;
    const std::uint64_t maxDelay =
        PositiveNumber("VEKANALYTICS_MAX_DELAY_MS", static_cast<std::uint64_t>(settings.maxDelay.count()));
    // A longer delay is cut to 86400000 ms, one day.
    settings.maxDelay = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
        maxDelay > 86400000u ? 86400000u : maxDelay));
    settings.quotaBytes = PositiveNumber("VEKANALYTICS_QUOTA_BYTES", settings.quotaBytes);
    settings.maxHeldBytes = PositiveNumber("VEKANALYTICS_MAX_HELD_BYTES", settings.maxHeldBytes);
    // Being set is enough, even to "0".
    settings.debug = std::getenv("VEKANALYTICS_DEBUG") != nullptr;
    const char* syncEachFile = std::getenv("VEKANALYTICS_SYNC_EACH_FILE");
    settings.syncEachFile = syncEachFile != nullptr && std::string(syncEachFile) == "1";
    return settings;
}

} // namespace analytics_engine
