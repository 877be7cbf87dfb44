// The archive manager switched on or off.

#include "VekAnalytics/JobHouseAnalytics.h"

#include "archive/archive_tag.h"
#include "core/event.h"

namespace VekAnalytics {
namespace JobHouseAnalytics {
namespace detail {

using namespace VekAnalytics::detail;

namespace {
const std::string kActionStatusChange = "ArchiveManagerStatusChange";
const std::string kKeyEnabled = "enabled";
const std::string kTagEnabled = "enabled";
const std::string kTagDisabled = "disabled";
constexpr int kStatusEnabled = 1;
} // namespace

// "data" holds the caller's status unchanged; only the tag reads it as on or off.
class JobHouseStatusData : public IAnalyticsObject {
public:
    explicit JobHouseStatusData(int givenStatus)
        : status(givenStatus), tags{kArchiveManagerTag, givenStatus == kStatusEnabled ? kTagEnabled : kTagDisabled} {}

    AnalyticsObjectData GetData() override {
        return ActionDataTags(kActionStatusChange, {{kKeyEnabled, std::to_string(status)}}, tags);
    }

    int status;
    std::vector<std::string> tags;
};

} // namespace detail

void JobHouseStatusChange(int status) { VekAnalytics::detail::RecordEvent<detail::JobHouseStatusData>(status); }

} // namespace JobHouseAnalytics
} // namespace VekAnalytics
