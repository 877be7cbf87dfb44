#pragma once

// Archive manager: archive locations added, removed, selected and updated. These events carry
// the archive manager's own tags only, never the common tags.

#include "VekAnalytics/Export.h"

#include <string>

namespace VekAnalytics {
namespace JobHouseAnalytics {

// Records a location added: action "AddLocationAction", "data" with "path", "prettyName" and
// "totalLocationCount" (decimal text, negative values included), tags ["archiveManager"].
VEKANALYTICS_API void LocationAdded(const std::string& path, const std::string& prettyName, int totalLocationCount);
// Records a location removed: action "RemoveLocationAction", "data" with "path" and
// "totalLocationCount" (decimal text), tags ["archiveManager"].
VEKANALYTICS_API void LocationRemoved(const std::string& path, int totalLocationCount);
// Records a location chosen: action "SelectLocationAction", "data" with "path", tags
// ["archiveManager", "choicebox", "click"].
VEKANALYTICS_API void LocationSelected(const std::string& path);
// Records a location changed: action "UpdateLocationAction", "data" with "path" and
// "prettyName", tags ["archiveManager"].
VEKANALYTICS_API void LocationUpdated(const std::string& path, const std::string& prettyName);

} // namespace JobHouseAnalytics
} // namespace VekAnalytics
