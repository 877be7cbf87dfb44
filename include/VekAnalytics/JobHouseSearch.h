#pragma once

// Archive manager: job searches run and cleared, paging through the job list, and job counts per
// archive location. These events carry the archive manager's own tags only, never the common
// tags.

#include "VekAnalytics/Export.h"

#include <string>

namespace VekAnalytics {
namespace JobHouseAnalytics {

// Records a job search: action "SearchJobAction", "data" with "kind" "search" and
// "queryString", tags ["archiveManager"].
VEKANALYTICS_API void JobHouseSearchJobAction(const std::string& queryString);
// Records a search cleared: as JobHouseSearchJobAction, with "kind" "clear".
VEKANALYTICS_API void JobHouseClearSearchAction(const std::string& queryString);
// Records paging through the job list: action "JobsPageNavigationAction", "data" with
// "buttonType" and "panelLocation", tags ["archiveManager", buttonType] (buttonType may be empty).
VEKANALYTICS_API void JobHousePageNavigated(const std::string& panelLocation, const std::string& buttonType);
// Records how many jobs a location holds: action "LocationJobCount", "data" with "count" (signed
// 32-bit decimal text, negative values included) and "location", tags ["archiveManager"].
VEKANALYTICS_API void JobHouseLocationJobCount(const std::string& location, Long32 count);

} // namespace JobHouseAnalytics
} // namespace VekAnalytics
