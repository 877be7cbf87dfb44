/*
 * Builds an archive event by appending its action, its entries and its tags in turn to one fresh
 * object, which is returned by value.
 */
#include "archive/archive_event_layout.h"

namespace VekAnalytics {
namespace JobHouseAnalytics {
namespace detail {

AnalyticsObjectData ArchiveEventData(const std::string& action, const std::map<std::string, std::string>& entries,
                                     const std::vector<std::string>& tags) {
    AnalyticsObjectData data;
    // Swapping these calls would change the order of the event's children.
    VekAnalytics::detail::AppendValue(*data.rootNode, VekAnalytics::detail::kKeyAction, action);
    VekAnalytics::detail::AppendStringMap(*data.rootNode, VekAnalytics::detail::kKeyData, entries);
    VekAnalytics::detail::AppendStringArray(data, VekAnalytics::detail::kKeyTags, tags);
    return data;
}

} // namespace detail
} // namespace JobHouseAnalytics
} // namespace VekAnalytics
