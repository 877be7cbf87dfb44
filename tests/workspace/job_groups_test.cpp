/*
 * Checks the events for creating and updating a job group: the words for group type and result,
 * the two counts as text, and the tags. GroupEvent builds the expected text, and the tests compare
 * it with what the recording engine received. The word tests reset the recording for each value,
 * while others let two calls add up and compare them in call order. Further tests pin the types
 * and sizes of the interface and the behaviour with recording switched off.
 */
#include "VekAnalytics/JobGroupAnalytics.h"

#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace VekAnalytics::JobGroupAnalytics;
using eventtext::EventTest;
using eventtext::OnlyEvent;

class JobGroups : public EventTest {};

// The import count comes before the Pelix count here, as in the recorded text, while the data
// structures take the Pelix count first: JobGroupCreateData{1, 2} is expected as importJobs "2"
// and pelixJobs "1". The tags must arrive already quoted and separated by commas.
std::string GroupEvent(const std::string& action, const std::string& groupType, const std::string& importJobs,
                       const std::string& pelixJobs, const std::string& result, const std::string& tags) {
    return "{action=\"" + action + "\",data={groupType=\"" + groupType + "\",noOfImportJobs=\"" + importJobs +
           "\",noOfPelixJobs=\"" + pelixJobs + "\",result=\"" + result + "\"},tags={" + tags + "}}";
}

TEST_F(JobGroups, GroupTypeWords) {
    // The count is taken from GroupTypePrint, so an enumerator added after it is not covered until
    // this line names the new last one. The values 7, -1 and INT32_MIN must give "Unknown".
    const std::vector<eventtext::WordCase> cases =
        eventtext::WordCases("JobGroupAnalytics::JobGroupType", static_cast<std::size_t>(GroupTypePrint) + 1,
                             {7, -1, INT32_MIN}, "Unknown");
    for (const eventtext::WordCase& c : cases) {
        // Clears the event of the previous value, so that the comparison sees only this one.
        recording::Reset();
        JobGroupCreateAction(static_cast<JobGroupType>(c.value), CreateResultSuccess, JobGroupCreateData{1, 2});
        EXPECT_EQ(OnlyEvent(), GroupEvent("Job Group Create", c.word, "2", "1", "Success", "\"jobgroup\"")) << c.value;
    }
}

// Uses the update call, while the group type test uses the create call, so each function is run
// through one of the two sets of words.
TEST_F(JobGroups, ResultWords) {
    const std::vector<eventtext::WordCase> cases =
        eventtext::WordCases("JobGroupAnalytics::JobGroupCreateResult",
                             static_cast<std::size_t>(CreateResultErrored) + 1, {3, -5, INT32_MAX}, "Unknown");
    for (const eventtext::WordCase& c : cases) {
        recording::Reset();
        JobGroupUpdateAction(GroupTypePrint, static_cast<JobGroupCreateResult>(c.value), JobGroupUpdateData{0, 0});
        EXPECT_EQ(OnlyEvent(), GroupEvent("Job Group Update", "Print", "0", "0", c.word, "\"jobgroup\"")) << c.value;
    }
}

TEST_F(JobGroups, CountsAreDecimalText) {
    // The counts are expected as plain decimal digits: a negative keeps its sign, 1000000 gets no
    // separators, and both ends of int must come through unclamped.
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "0"}, {-3, "-3"}, {1000000, "1000000"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"},
    };
    for (const auto& c : cases) {
        recording::Reset();
        JobGroupCreateAction(GroupTypePdf, CreateResultErrored, JobGroupCreateData{c.first, 5});
        // The same value is tried in each of the two fields with 5 in the other, so swapped fields
        // would show. For 1000000 the first event has "5" import and "1000000" Pelix jobs, the
        // second the reverse.
        JobGroupCreateAction(GroupTypePdf, CreateResultErrored, JobGroupCreateData{5, c.first});
        const std::vector<std::string> expected = {
            GroupEvent("Job Group Create", "Pdf", "5", c.second, "Errored", "\"jobgroup\""),
            GroupEvent("Job Group Create", "Pdf", c.second, "5", "Errored", "\"jobgroup\""),
        };
        EXPECT_EQ(eventtext::RecordedEvents(), expected) << c.first;
    }
}

TEST_F(JobGroups, CreateAndUpdateDifferOnlyInTheAction) {
    SetCommonTags({{"site", "A"}, {"b", "2"}});
    JobGroupCreateAction(GroupTypePrint, CreateResultSuccess, JobGroupCreateData{3, -4});
    JobGroupUpdateAction(GroupTypePrint, CreateResultSuccess, JobGroupUpdateData{3, -4});
    // The fixed tag comes first, then the common tags in key order, so "b:2" precedes "site:A"
    // although it was set second.
    const std::string tags = "\"jobgroup\",\"b:2\",\"site:A\"";
    const std::vector<std::string> expected = {
        GroupEvent("Job Group Create", "Print", "-4", "3", "Success", tags),
        GroupEvent("Job Group Update", "Print", "-4", "3", "Success", tags),
    };
    EXPECT_EQ(eventtext::RecordedEvents(), expected);
}

// The client passes these across the library boundary: 32-bit enumerations and two int counts.
TEST(JobGroupInterface, EnumerationsAndCountsKeepTheirWidth) {
    EXPECT_TRUE((std::is_same<std::underlying_type<JobGroupType>::type, std::int32_t>::value));
    EXPECT_TRUE((std::is_same<std::underlying_type<JobGroupCreateResult>::type, std::int32_t>::value));
    EXPECT_TRUE((std::is_same<decltype(JobGroupCreateData::noOfPelixJobs), int>::value));
    EXPECT_TRUE((std::is_same<decltype(JobGroupCreateData::noOfImportJobs), int>::value));
    EXPECT_TRUE((std::is_same<decltype(JobGroupUpdateData::noOfPelixJobs), int>::value));
    EXPECT_TRUE((std::is_same<decltype(JobGroupUpdateData::noOfImportJobs), int>::value));
    // A size of exactly two ints leaves no room for a further data member or padding, so a field
    // added to the structure fails here.
    EXPECT_EQ(sizeof(JobGroupCreateData), 2 * sizeof(int));
    EXPECT_EQ(sizeof(JobGroupUpdateData), 2 * sizeof(int));
}

TEST(JobGroupsSwitchOff, NothingIsBuiltAndTheEngineIsNotTouched) {
    // Both functions get valid values, so only the switch can keep them from recording.
    eventtext::ExpectNothingWhileOff([] {
        JobGroupCreateAction(GroupTypePdf, CreateResultSuccess, JobGroupCreateData{1, 1});
        JobGroupUpdateAction(GroupTypePdf, CreateResultSuccess, JobGroupUpdateData{1, 1});
    });
}

} // namespace
