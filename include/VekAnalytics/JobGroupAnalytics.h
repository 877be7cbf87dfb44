#pragma once

// Job groups created and updated.

#include "VekAnalytics/Export.h"

#include <cstdint>

namespace VekAnalytics {
namespace JobGroupAnalytics {

// Recorded under "groupType": "Unknown", "Pdf", "Print"; any other value "Unknown".
enum JobGroupType : std::int32_t {
    GroupTypeUnknown = 0,
    GroupTypePdf = 1,
    GroupTypePrint = 2,
};

// Recorded under "result": "Unknown", "Success", "Errored"; any other value "Unknown".
enum JobGroupCreateResult : std::int32_t {
    CreateResultUnknown = 0,
    CreateResultSuccess = 1,
    CreateResultErrored = 2,
};

// The job counts of a group that was created.
struct JobGroupCreateData {
    int noOfPelixJobs;
    int noOfImportJobs;
};

// The job counts of a group that was updated.
struct JobGroupUpdateData {
    int noOfPelixJobs;
    int noOfImportJobs;
};

// A job group created: action "Job Group Create", data "groupType", "noOfImportJobs",
// "noOfPelixJobs" (decimal text) and "result", tags "jobgroup" then the common tags.
VEKANALYTICS_API void JobGroupCreateAction(JobGroupType groupType, JobGroupCreateResult result,
                                           const JobGroupCreateData& data);
// A job group updated: as JobGroupCreateAction, with the action "Job Group Update".
VEKANALYTICS_API void JobGroupUpdateAction(JobGroupType groupType, JobGroupCreateResult result,
                                           const JobGroupUpdateData& data);

} // namespace JobGroupAnalytics
} // namespace VekAnalytics
