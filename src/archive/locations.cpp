// Archive location events.

#include "VekAnalytics/JobHouseAnalytics.h"

#include "archive/archive_tag.h"
#include "core/event.h"

namespace VekAnalytics {
namespace JobHouseAnalytics {
namespace detail {

namespace {
using VekAnalytics::detail::ActionDataTags;

// These names go into the recorded events, so editing a string changes the recorded data although
// everything still compiles.
const std::string kActionAddLocation = "AddLocationAction";
const std::string kActionRemoveLocation = "RemoveLocationAction";
const std::string kActionSelectLocation = "SelectLocationAction";
const std::string kActionUpdateLocation = "UpdateLocationAction";
// All four location events use this key; the pretty name is written on adding and updating, the
// total on adding and removing.
const std::string kKeyPath = "path";
const std::string kKeyPrettyName = "prettyName";
const std::string kKeyTotalLocationCount = "totalLocationCount";
// Lower case, unlike the generic choice box event's "choiceBox".
const std::string kTagChoicebox = "choicebox";
} // namespace

class AddLocationData : public IAnalyticsObject {
public:
    // The strings are copied, so GetData doesn't depend on the caller's arguments still being
    // alive. The count is kept as given, with no range check.
    AddLocationData(const std::string& locationPath, const std::string& locationName, int locationCount)
        : path(locationPath), prettyName(locationName), totalLocationCount(locationCount), tags{kArchiveManagerTag} {}

    AnalyticsObjectData GetData() override {
        return ActionDataTags(kActionAddLocation,
                              {{kKeyPath, path},
                               {kKeyPrettyName, prettyName},
                               {kKeyTotalLocationCount, std::to_string(totalLocationCount)}},
                              tags);
    }

    std::string path;
    std::string prettyName;
    int totalLocationCount;
    std::vector<std::string> tags;
};

class RemoveLocationData : public IAnalyticsObject {
public:
    RemoveLocationData(const std::string& locationPath, int locationCount)
        : path(locationPath), totalLocationCount(locationCount), tags{kArchiveManagerTag} {}

    AnalyticsObjectData GetData() override {
        return ActionDataTags(kActionRemoveLocation,
                              {{kKeyPath, path}, {kKeyTotalLocationCount, std::to_string(totalLocationCount)}}, tags);
    }

    std::string path;
    int totalLocationCount;
    std::vector<std::string> tags;
};

// An update holds just the two texts it is given: no earlier values and no total.
class UpdateLocationData : public IAnalyticsObject {
public:
    UpdateLocationData(const std::string& locationPath, const std::string& locationName)
        : path(locationPath), prettyName(locationName), tags{kArchiveManagerTag} {}

    AnalyticsObjectData GetData() override {
        return ActionDataTags(kActionUpdateLocation, {{kKeyPath, path}, {kKeyPrettyName, prettyName}}, tags);
    }

    std::string path;
    std::string prettyName;
    std::vector<std::string> tags;
};

class LocationSelectedData : public IAnalyticsObject {
public:
    // The tags keep this order: archive manager, choice box, click.
    explicit LocationSelectedData(const std::string& locationPath)
        : path(locationPath), tags{kArchiveManagerTag, kTagChoicebox, VekAnalytics::detail::kTagClick} {}

    AnalyticsObjectData GetData() override { return ActionDataTags(kActionSelectLocation, {{kKeyPath, path}}, tags); }

    std::string path;
    std::vector<std::string> tags;
};

} // namespace detail

// Inside JobHouseAnalytics a bare detail means JobHouseAnalytics::detail, where the event classes
// live, so RecordEvent has to be named through VekAnalytics::detail in full. The arguments must
// follow the order of the class's constructor: path and name are both strings, and swapping them
// would still compile.
void LocationAdded(const std::string& path, const std::string& prettyName, int totalLocationCount) {
    VekAnalytics::detail::RecordEvent<detail::AddLocationData>(path, prettyName, totalLocationCount);
}

void LocationRemoved(const std::string& path, int totalLocationCount) {
    VekAnalytics::detail::RecordEvent<detail::RemoveLocationData>(path, totalLocationCount);
}

void LocationSelected(const std::string& path) {
    VekAnalytics::detail::RecordEvent<detail::LocationSelectedData>(path);
}

void LocationUpdated(const std::string& path, const std::string& prettyName) {
    VekAnalytics::detail::RecordEvent<detail::UpdateLocationData>(path, prettyName);
}

} // namespace JobHouseAnalytics
} // namespace VekAnalytics
