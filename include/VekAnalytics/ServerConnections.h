#pragma once

// Server connection events: a server added, removed, or automatically reconnected. They carry
// fixed tags only, never the common tags.

#include "VekAnalytics/Export.h"

#include <cstdint>
#include <string>

namespace VekAnalytics {

// A server the client works with.
struct ServerInfoAnalyticsData {
    std::string type;
    std::string version;
    std::string name;
    std::string codebase;
    std::string oem;
    std::string serialNumber;
    std::string productSiebelId;
};

// State of an automatic reconnection; recorded as the event's only tag.
enum AutoReconnectStatus : std::int32_t {
    Initialized = 0,
    Reconnected = 1,
    TimedOut = 2,
    Removed = 3,
};

// An automatic reconnection to a server. detail is accepted but never recorded.
struct AutoReconnectServerInfoAnalyticsData {
    AutoReconnectStatus status;
    std::uint32_t retryCount;
    std::string type;
    std::string detail;
    std::string serialNumber;
    std::string productSiebelId;
};

// Records a server added: action "add server", tags ["click"], then "data" holding the seven
// strings of info under their field names, empty ones included.
VEKANALYTICS_API void AddServerAction(const ServerInfoAnalyticsData& info);
// Records a server removed: as AddServerAction, with action "remove server".
VEKANALYTICS_API void RemoveServerAction(const ServerInfoAnalyticsData& info);
// Records an automatic reconnection: action "auto reconnect server", tags [the status's word,
// or "" for a value outside AutoReconnectStatus], then "data" holding "productSiebelId",
// "retryCount" (unsigned decimal text), "serialNumber" and "type".
VEKANALYTICS_API void AutoReconnectServerAction(const AutoReconnectServerInfoAnalyticsData& info);

} // namespace VekAnalytics
