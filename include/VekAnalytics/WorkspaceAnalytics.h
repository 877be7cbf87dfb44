#pragma once

// How the workspace's features are used: custom views, filters, view fields, inline editing
// and the launch pad.

#include "VekAnalytics/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VekAnalytics {

// What the launch pad did; recorded as the enumerator's name, any other value as "". Unscoped,
// so that a client may name a value with or without the LaunchPadActionType:: qualifier.
enum LaunchPadActionType : std::int32_t {
    LaunchAvailableApp = 0,
    LaunchInstalledApp = 1,
    UpdateInstalledApp = 2,
};

// Custom views tracking: action "views tracking", tags = tag then the common tags, data
// "viewsCount" = viewsCount unchanged (text, never read as a number).
VEKANALYTICS_API void CustomViewsTrackingAction(const std::string& tag, const std::string& viewsCount);
// A filter used: action "filters", tags = tag then the common tags, "searchfields" = the
// search fields in order (an empty list still gives the child).
VEKANALYTICS_API void FilterUsageAction(const std::string& tag, const std::vector<std::string>& searchFields);
// An inline edit: action "inline edit", tags = tag then the common tags.
VEKANALYTICS_API void InlineEditingAction(const std::string& tag);
// A launch pad action: action "launchPad", tags = the type's word ("" for an unlisted value)
// then tag; no common tags.
VEKANALYTICS_API void LaunchPadAction(const LaunchPadActionType& type, const std::string& tag);
// View fields used: action "views", tags = tag then the common tags, "viewfields" = the view
// fields in order (an empty list still gives the child).
VEKANALYTICS_API void ViewsUsagesAction(const std::string& tag, const std::vector<std::string>& viewFields);

} // namespace VekAnalytics
