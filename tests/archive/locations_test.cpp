#include "support/recorded_events.h"

#include "VekAnalytics/JobHouseAnalytics.h"

#include <climits>

namespace {

namespace JobHouse = VekAnalytics::JobHouseAnalytics;

const eventtext::EventCase kLocationCases[] = {
    {"Added",
     [] { JobHouse::LocationAdded(R"(\\store\jobs)", "Main store", 3); },
     {R"({action="AddLocationAction",data={path="\\store\jobs",prettyName="Main store",)"
      R"(totalLocationCount="3"},tags={"archiveManager"}})"}},
    {"AddedWithEmptyStringsAndNegativeCount",
     [] { JobHouse::LocationAdded("", "", -7); },
     {R"({action="AddLocationAction",data={path="",prettyName="",totalLocationCount="-7"},)"
      R"(tags={"archiveManager"}})"}},
    {"RemovedCountZero",
     [] { JobHouse::LocationRemoved("D:/archive", 0); },
     {R"({action="RemoveLocationAction",data={path="D:/archive",totalLocationCount="0"},)"
      R"(tags={"archiveManager"}})"}},
    {"RemovedCountMinusOne",
     [] { JobHouse::LocationRemoved("D:/archive", -1); },
     {R"({action="RemoveLocationAction",data={path="D:/archive",totalLocationCount="-1"},)"
      R"(tags={"archiveManager"}})"}},
    {"RemovedCountExtremes",
     [] {
         JobHouse::LocationRemoved("x", INT_MIN);
         JobHouse::LocationRemoved("y", INT_MAX);
     },
     {R"({action="RemoveLocationAction",data={path="x",totalLocationCount="-2147483648"},)"
      R"(tags={"archiveManager"}})",
      R"({action="RemoveLocationAction",data={path="y",totalLocationCount="2147483647"},)"
      R"(tags={"archiveManager"}})"}},
    {"Selected",
     [] { JobHouse::LocationSelected("D:/archive"); },
     {R"({action="SelectLocationAction",data={path="D:/archive"},)"
      R"(tags={"archiveManager","choicebox","click"}})"}},
    {"SelectedEmptyPath",
     [] { JobHouse::LocationSelected(""); },
     {R"({action="SelectLocationAction",data={path=""},)"
      R"(tags={"archiveManager","choicebox","click"}})"}},
    {"Updated",
     [] { JobHouse::LocationUpdated("D:/archive", "Old jobs"); },
     {R"({action="UpdateLocationAction",data={path="D:/archive",prettyName="Old jobs"},)"
      R"(tags={"archiveManager"}})"}},
};

class ArchiveLocationEvent : public eventtext::FixedTagEventTest {};

TEST_P(ArchiveLocationEvent, RecordsEveryChildInOrderWithoutCommonTags) { RunCase(); }

INSTANTIATE_TEST_SUITE_P(Locations, ArchiveLocationEvent, ::testing::ValuesIn(kLocationCases), eventtext::CaseName());

TEST(ArchiveLocationSwitch, OffTouchesNeitherEngineNorRecord) { eventtext::ExpectNothingWhileOff(kLocationCases); }

} // namespace
