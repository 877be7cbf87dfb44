// The advanced search event.

#include "VekAnalytics/AdvancedSearch.h"

#include "core/event.h"

namespace AnalyticsUtilsData {

using namespace VekAnalytics::detail;

namespace {
const std::string kActionAdvancedSearch = "advanced search";
const std::string kKeyColumn = "column";
const std::string kKeyControlType = "controlType";
const std::string kKeyQuery = "query";
} // namespace

// Refers to the caller's record rather than copying it: it lives only on the stack of
// AdvancedSearch, while that record is held by the caller.
class AdvancedSearchDataImpl : public IAnalyticsObject {
public:
    AdvancedSearchDataImpl(const std::string& actionName, const VekAnalytics::AdvancedSearchAnalyticsData& record)
        : action(actionName), tags{kTagClick}, searchData(record) {
        AppendCommonTags(tags);
    }
    AdvancedSearchDataImpl(const AdvancedSearchDataImpl&) = delete;
    AdvancedSearchDataImpl& operator=(const AdvancedSearchDataImpl&) = delete;

    AnalyticsObjectData GetData() override {
        AnalyticsObjectData data;
        AppendValue(*data.rootNode, kKeyAction, action);
        // Both lists go under "tags"; only the second holds the common tags.
        AppendStringArray(data, kKeyTags, {kTagClick});
        AppendStringArray(data, kKeyTags, tags);
        AnalyticsNode criteria;
        for (const VekAnalytics::AdvancedSearchCriterion& criterion : searchData.criteria) {
            AppendStringMap(criteria, kNoKey,
                            {{kKeyColumn, criterion.column},
                             {kKeyControlType, criterion.controlType},
                             {kKeyQuery, criterion.query}});
        }
        data.rootNode->append(kKeyData, criteria);
        return data;
    }

    std::string action;
    std::vector<std::string> tags;
    const VekAnalytics::AdvancedSearchAnalyticsData& searchData;
};

} // namespace AnalyticsUtilsData

namespace VekAnalytics {

void AdvancedSearch(const AdvancedSearchAnalyticsData& data) {
    detail::RecordEvent<AnalyticsUtilsData::AdvancedSearchDataImpl>(AnalyticsUtilsData::kActionAdvancedSearch, data);
}

} // namespace VekAnalytics
