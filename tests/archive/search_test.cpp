#include "support/recorded_events.h"

#include "VekAnalytics/JobHouseAnalytics.h"

#include <limits>

namespace {

namespace JobHouse = VekAnalytics::JobHouseAnalytics;

std::string CountText(const std::string& count, const std::string& location) {
    return R"({action="LocationJobCount",data={count=")" + count + R"(",location=")" + location +
           R"("},tags={"archiveManager"}})";
}

const eventtext::EventCase kSearchCases[] = {
    {"SearchRun",
     [] { JobHouse::JobHouseSearchJobAction("owner:ann"); },
     {R"({action="SearchJobAction",data={kind="search",queryString="owner:ann"},)"
      R"(tags={"archiveManager"}})"}},
    {"SearchClearedKeepsTheActionName",
     [] { JobHouse::JobHouseClearSearchAction("owner:ann"); },
     {R"({action="SearchJobAction",data={kind="clear",queryString="owner:ann"},)"
      R"(tags={"archiveManager"}})"}},
    {"SearchWithEmptyText",
     [] { JobHouse::JobHouseSearchJobAction(""); },
     {R"({action="SearchJobAction",data={kind="search",queryString=""},)"
      R"(tags={"archiveManager"}})"}},
    {"PageNavigated",
     [] { JobHouse::JobHousePageNavigated("archived jobs", "next page"); },
     {R"({action="JobsPageNavigationAction",data={buttonType="next page",panelLocation="archived jobs"},)"
      R"(tags={"archiveManager","next page"}})"}},
    {"PageNavigatedWithEmptyControl",
     [] { JobHouse::JobHousePageNavigated("archived jobs", ""); },
     {R"({action="JobsPageNavigationAction",data={buttonType="",panelLocation="archived jobs"},)"
      R"(tags={"archiveManager",""}})"}},
    {"CountZero", [] { JobHouse::JobHouseLocationJobCount("D:/archive", 0); }, {CountText("0", "D:/archive")}},
    {"CountMinusOne", [] { JobHouse::JobHouseLocationJobCount("D:/archive", -1); }, {CountText("-1", "D:/archive")}},
    {"CountMinusFive", [] { JobHouse::JobHouseLocationJobCount("D:/archive", -5); }, {CountText("-5", "D:/archive")}},
    {"CountFortyTwo", [] { JobHouse::JobHouseLocationJobCount("D:/archive", 42); }, {CountText("42", "D:/archive")}},
    {"CountSmallest32Bit",
     [] { JobHouse::JobHouseLocationJobCount("D:/archive", std::numeric_limits<VekAnalytics::Long32>::min()); },
     {CountText("-2147483648", "D:/archive")}},
    {"CountLargest32Bit",
     [] { JobHouse::JobHouseLocationJobCount("", std::numeric_limits<VekAnalytics::Long32>::max()); },
     {CountText("2147483647", "")}},
};

class ArchiveSearchEvent : public eventtext::FixedTagEventTest {};

TEST_P(ArchiveSearchEvent, RecordsEveryChildInOrderWithoutCommonTags) { RunCase(); }

INSTANTIATE_TEST_SUITE_P(JobList, ArchiveSearchEvent, ::testing::ValuesIn(kSearchCases), eventtext::CaseName());

TEST(ArchiveSearchSwitch, OffTouchesNeitherEngineNorRecord) { eventtext::ExpectNothingWhileOff(kSearchCases); }

} // namespace
