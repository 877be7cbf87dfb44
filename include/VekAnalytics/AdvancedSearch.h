#pragma once

// The advanced search event: one object per search criterion.

#include "VekAnalytics/Export.h"

#include <string>
#include <vector>

namespace VekAnalytics {

// One criterion of an advanced search.
struct AdvancedSearchCriterion {
    std::string column;
    std::string controlType;
    std::string query;
};

// An advanced search: its criteria, in the order the user gave them.
struct AdvancedSearchAnalyticsData {
    std::vector<AdvancedSearchCriterion> criteria;
};

// Records an advanced search: action "advanced search", then "tags" ["click"], then "tags"
// "click" and the common tags, then "data" holding one object {column, controlType, query} per
// criterion in vector order (a childless "data" for no criteria). data is read during the call
// only and must not change meanwhile.
VEKANALYTICS_API void AdvancedSearch(const AdvancedSearchAnalyticsData& data);

} // namespace VekAnalytics
