// Custom views, filters, view fields, inline editing and the launch pad. These events put
// "tags" before "data".

#include "VekAnalytics/WorkspaceAnalytics.h"

#include "core/enum_text.h"
#include "core/event.h"

namespace AnalyticsUtilsData {

using namespace VekAnalytics::detail;
using VekAnalytics::LaunchPadActionType;

namespace {

// The word found here becomes the first tag of a launch pad event, not a data entry.
constexpr EnumText<LaunchPadActionType> kLaunchPadActionTexts[] = {
    {LaunchPadActionType::LaunchAvailableApp, "LaunchAvailableApp"},
    {LaunchPadActionType::LaunchInstalledApp, "LaunchInstalledApp"},
    {LaunchPadActionType::UpdateInstalledApp, "UpdateInstalledApp"},
};

const std::string kActionViewsTracking = "views tracking";
const std::string kActionFilters = "filters";
const std::string kActionViews = "views";
const std::string kActionInlineEdit = "inline edit";
const std::string kActionLaunchPad = "launchPad";
const std::string kKeyViewsCount = "viewsCount";
const std::string kKeySearchFields = "searchfields";
const std::string kKeyViewFields = "viewfields";

// The caller's tag, also when empty, then the common tags.
std::vector<std::string> TagList(const std::string& tag) {
    // The braces make a list of one element holding the tag, so an empty tag still takes the first
    // place; the common tags are appended behind it.
    std::vector<std::string> tags{tag};
    AppendCommonTags(tags);
    return tags;
}

// "action", then "tags", then the field list under its key.
AnalyticsObjectData FieldListEvent(const std::string& action, const std::vector<std::string>& tags,
                                   const std::string& key, const std::vector<std::string>& fields) {
    // The root node is used straight away, so a default-constructed AnalyticsObjectData must
    // already have one.
    AnalyticsObjectData data;
    // The order of these three calls is the order of the parts in the record. Where ActionTagsData
    // is given key and value pairs, the last part here is a plain list of strings under its own
    // key.
    AppendValue(*data.rootNode, kKeyAction, action);
    AppendStringArray(data, kKeyTags, tags);
    AppendStringArray(data, key, fields);
    return data;
}

} // namespace

class CustomViewsTracking : public IAnalyticsObject {
public:
    CustomViewsTracking(const std::string& tag, const std::string& count) : tags(TagList(tag)), viewsCount(count) {}

    AnalyticsObjectData GetData() override {
        return ActionTagsData(kActionViewsTracking, tags, {{kKeyViewsCount, viewsCount}});
    }

    std::vector<std::string> tags;
    std::string viewsCount;
};

class FiltersData : public IAnalyticsObject {
public:
    FiltersData(const std::string& tag, const std::vector<std::string>& fields)
        : searchFields(fields), tags(TagList(tag)) {}

    AnalyticsObjectData GetData() override {
        return FieldListEvent(kActionFilters, tags, kKeySearchFields, searchFields);
    }

    std::vector<std::string> searchFields;
    std::vector<std::string> tags;
};

class InlineEditData : public IAnalyticsObject {
public:
    explicit InlineEditData(const std::string& tag) : tags(TagList(tag)) {}

    // There is no field list to add, so the record ends after the tags.
    AnalyticsObjectData GetData() override {
        AnalyticsObjectData data;
        AppendValue(*data.rootNode, kKeyAction, kActionInlineEdit);
        AppendStringArray(data, kKeyTags, tags);
        return data;
    }

    std::vector<std::string> tags;
};

// Its whole record is built at construction: the type's word and the tag, no common tags.
class LaunchPadData : public IAnalyticsObject {
public:
    // LaunchInstalledApp with tag "X" gives the tags "LaunchInstalledApp" and "X". A type outside
    // the table leaves an empty first tag, so the caller's tag stays in second place.
    LaunchPadData(const LaunchPadActionType& type, const std::string& tag) {
        AppendValue(*objectData.rootNode, kKeyAction, kActionLaunchPad);
        AppendStringArray(objectData, kKeyTags, {TextOf(kLaunchPadActionTexts, type, ""), tag});
    }

    AnalyticsObjectData GetData() override { return objectData; }

    AnalyticsObjectData objectData;
};

// Same shape as the filter record; the action and the key of the list are what differ.
class ViewsData : public IAnalyticsObject {
public:
    ViewsData(const std::string& tag, const std::vector<std::string>& fields)
        : viewFields(fields), tags(TagList(tag)) {}

    AnalyticsObjectData GetData() override { return FieldListEvent(kActionViews, tags, kKeyViewFields, viewFields); }

    std::vector<std::string> viewFields;
    std::vector<std::string> tags;
};

} // namespace AnalyticsUtilsData

namespace VekAnalytics {

void CustomViewsTrackingAction(const std::string& tag, const std::string& viewsCount) {
    detail::RecordEvent<AnalyticsUtilsData::CustomViewsTracking>(tag, viewsCount);
}
void FilterUsageAction(const std::string& tag, const std::vector<std::string>& searchFields) {
    detail::RecordEvent<AnalyticsUtilsData::FiltersData>(tag, searchFields);
}
void InlineEditingAction(const std::string& tag) { detail::RecordEvent<AnalyticsUtilsData::InlineEditData>(tag); }
void LaunchPadAction(const LaunchPadActionType& type, const std::string& tag) {
    detail::RecordEvent<AnalyticsUtilsData::LaunchPadData>(type, tag);
}
void ViewsUsagesAction(const std::string& tag, const std::vector<std::string>& viewFields) {
    detail::RecordEvent<AnalyticsUtilsData::ViewsData>(tag, viewFields);
}

} // namespace VekAnalytics
