// Job groups created and updated, recorded as free-form events.

#include "VekAnalytics/JobGroupAnalytics.h"
#include "VekAnalytics/VekAnalytics.h"

#include "core/enum_text.h"
#include "core/event.h"

#include <map>
#include <string>
#include <vector>

namespace VekAnalytics {
namespace JobGroupAnalytics {

namespace {

using VekAnalytics::detail::EnumText;
using VekAnalytics::detail::TextOf;

// Records the creation and the update of job groups. The two public functions differ only in the
// action text and the record type; both pass their counts to RecordJobGroup, which turns
// everything into text and sends it through SendAnalyticsData.
const char* const kUnknown = "Unknown";

constexpr EnumText<JobGroupType> kGroupTypeTexts[] = {
    {GroupTypeUnknown, "Unknown"},
    {GroupTypePdf, "Pdf"},
    {GroupTypePrint, "Print"},
};

constexpr EnumText<JobGroupCreateResult> kResultTexts[] = {
    {CreateResultUnknown, "Unknown"},
    {CreateResultSuccess, "Success"},
    {CreateResultErrored, "Errored"},
};

const std::string kActionCreate = "Job Group Create";
const std::string kActionUpdate = "Job Group Update";
const std::string kTagJobGroup = "jobgroup";

void RecordJobGroup(const std::string& action, JobGroupType groupType, JobGroupCreateResult result, int pelixJobs,
                    int importJobs) {
    // Checked before the map is built, so that no lookups or strings are made when analytics is
    // off.
    if (!VekAnalytics::detail::AnalyticsEnabled()) {
        return;
    }
    // The counts become decimal text, so 3 is sent as "3"; a count of 0 is still recorded, as "0".
    const std::map<std::string, std::string> data = {
        {"groupType", TextOf(kGroupTypeTexts, groupType, kUnknown)},
        {"result", TextOf(kResultTexts, result, kUnknown)},
        {"noOfPelixJobs", std::to_string(pelixJobs)},
        {"noOfImportJobs", std::to_string(importJobs)},
    };
    // No caller tags come in here, so the event's tags are "jobgroup" followed by the common tags.
    SendAnalyticsData(action, data, {kTagJobGroup});
}

} // namespace

void JobGroupCreateAction(JobGroupType groupType, JobGroupCreateResult result, const JobGroupCreateData& data) {
    RecordJobGroup(kActionCreate, groupType, result, data.noOfPelixJobs, data.noOfImportJobs);
}

void JobGroupUpdateAction(JobGroupType groupType, JobGroupCreateResult result, const JobGroupUpdateData& data) {
    RecordJobGroup(kActionUpdate, groupType, result, data.noOfPelixJobs, data.noOfImportJobs);
}

} // namespace JobGroupAnalytics
} // namespace VekAnalytics
