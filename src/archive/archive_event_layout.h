#pragma once

#include "core/event.h"

#include <map>
#include <string>
#include <vector>

namespace VekAnalytics {
namespace JobHouseAnalytics {
namespace detail {

// "action", then "data" holding entries in key order, then "tags": the layout of the archive
// manager's own events (locations, searches, navigation, job counts, migrations).
AnalyticsObjectData ArchiveEventData(const std::string& action, const std::map<std::string, std::string>& entries,
                                     const std::vector<std::string>& tags);

} // namespace detail
} // namespace JobHouseAnalytics
} // namespace VekAnalytics
