// Archive manager job list events: searches, page navigation and job counts.

#include "VekAnalytics/JobHouseAnalytics.h"

#include "archive/archive_tag.h"
#include "core/event.h"

#include <cstdint>

namespace VekAnalytics {
namespace JobHouseAnalytics {
namespace detail {

namespace {
using VekAnalytics::detail::ActionDataTags;

const std::string kActionSearchJob = "SearchJobAction";
const std::string kActionJobsPageNavigation = "JobsPageNavigationAction";
const std::string kActionLocationJobCount = "LocationJobCount";
const std::string kKeyKind = "kind";
const std::string kKeyQueryString = "queryString";
const std::string kKeyButtonType = "buttonType";
const std::string kKeyPanelLocation = "panelLocation";
const std::string kKeyCount = "count";
const std::string kKeyLocation = "location";
// The two values of "kind", and the one thing besides the query that differs between running and
// clearing a search.
const std::string kKindSearch = "search";
const std::string kKindClear = "clear";
} // namespace

// A search run or cleared; kind tells which, the action name is the same.
class SearchAction : public IAnalyticsObject {
public:
    // Both parameters are strings, so the compiler can't notice a swap: the query comes first, the
    // kind second.
    SearchAction(const std::string& query, const std::string& searchKind)
        : queryString(query), kind(searchKind), tags{kArchiveManagerTag} {}

    AnalyticsObjectData GetData() override {
        // Searching for "abc" gives kind "search" and queryString "abc"; an empty query still
        // gives its entry, with empty text.
        return ActionDataTags(kActionSearchJob, {{kKeyKind, kind}, {kKeyQueryString, queryString}}, tags);
    }

    std::string queryString;
    std::string kind;
    std::vector<std::string> tags;
};

class JobsPageNavigationAction : public IAnalyticsObject {
public:
    // The button type is used twice, as the "buttonType" entry and as the second tag. It is taken
    // as given, so an empty one still adds an empty second tag.
    JobsPageNavigationAction(const std::string& panel, const std::string& button)
        : panelLocation(panel), buttonType(button), tags{kArchiveManagerTag, button} {}

    AnalyticsObjectData GetData() override {
        return ActionDataTags(kActionJobsPageNavigation,
                              {{kKeyButtonType, buttonType}, {kKeyPanelLocation, panelLocation}}, tags);
    }

    std::string panelLocation;
    std::string buttonType;
    std::vector<std::string> tags;
};

class LocationJobCountData : public IAnalyticsObject {
public:
    // The count belongs to the location named with it; neither is checked, so 0 is recorded as
    // "0".
    LocationJobCountData(const std::string& locationName, std::int32_t jobCount)
        : location(locationName), count(jobCount), tags{kArchiveManagerTag} {}

    AnalyticsObjectData GetData() override {
        return ActionDataTags(kActionLocationJobCount, {{kKeyCount, std::to_string(count)}, {kKeyLocation, location}},
                              tags);
    }

    std::string location;
    std::int32_t count;
    std::vector<std::string> tags;
};

} // namespace detail

void JobHouseSearchJobAction(const std::string& queryString) {
    VekAnalytics::detail::RecordEvent<detail::SearchAction>(queryString, detail::kKindSearch);
}

// The query is whatever text the caller passes, recorded just as for a search.
void JobHouseClearSearchAction(const std::string& queryString) {
    VekAnalytics::detail::RecordEvent<detail::SearchAction>(queryString, detail::kKindClear);
}

// The panel goes into the data alone, while the button type also becomes a tag.
void JobHousePageNavigated(const std::string& panelLocation, const std::string& buttonType) {
    VekAnalytics::detail::RecordEvent<detail::JobsPageNavigationAction>(panelLocation, buttonType);
}

// The cast fixes the recorded type at 32 bits whatever type Long32 stands for; counts from
// -2147483648 to 2147483647 pass through unchanged.
void JobHouseLocationJobCount(const std::string& location, Long32 count) {
    VekAnalytics::detail::RecordEvent<detail::LocationJobCountData>(location, static_cast<std::int32_t>(count));
}

} // namespace JobHouseAnalytics
} // namespace VekAnalytics
