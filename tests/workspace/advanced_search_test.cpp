/*
 * Checks the event recorded for an advanced search. Each row gives the criteria, the common tags
 * and the full text of the event. The parameterised test sets the tags, makes the call and
 * compares everything recorded, so a changed order, a lost criterion or an extra event shows. The
 * last test makes a call with recording switched off.
 */
#include "support/recorded_events.h"

#include "VekAnalytics/AdvancedSearch.h"

namespace {

using eventtext::RecordedEvents;
using VekAnalytics::AdvancedSearchAnalyticsData;

struct SearchCase {
    const char* name;
    AdvancedSearchAnalyticsData search;
    std::map<std::string, std::string> commonTags;
    std::string expected;
};

// The event holds two children named "tags": the first stays at "click", the second also takes the
// common tags. These come from a std::map and so appear sorted by key: "site" is given before
// "edition", yet "edition:pro" comes first. Criteria are not sorted, and one with three empty
// strings still takes its place in "data".
const SearchCase kSearchCases[] = {
    {"NoCriteria", {}, {}, R"({action="advanced search",tags={"click"},tags={"click"},data={}})"},
    {"EmptyCriterionIsKept",
     {{{"", "", ""}}},
     {},
     R"({action="advanced search",tags={"click"},tags={"click"},)"
     R"(data={{column="",controlType="",query=""}}})"},
    {"CriteriaInVectorOrder",
     {{{"owner", "text", "ann"}, {"date", "range", "2024-01-01..2024-02-01"}, {"copies", "number", "3"}}},
     {},
     R"({action="advanced search",tags={"click"},tags={"click"},data={)"
     R"({column="owner",controlType="text",query="ann"},)"
     R"({column="date",controlType="range",query="2024-01-01..2024-02-01"},)"
     R"({column="copies",controlType="number",query="3"}}})"},
    {"CommonTagsGrowOnlyTheSecondList",
     {{{"owner", "text", "ann"}}},
     {{"site", "A"}, {"edition", "pro"}},
     R"({action="advanced search",tags={"click"},tags={"click","edition:pro","site:A"},)"
     R"(data={{column="owner",controlType="text",query="ann"}}})"},
    {"NoCriteriaWithCommonTags",
     {},
     {{"site", "A"}},
     R"({action="advanced search",tags={"click"},tags={"click","site:A"},data={}})"},
};

// Without this overload GoogleTest would print a failing case as raw bytes.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class AdvancedSearchEvent : public eventtext::EventTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(AdvancedSearchEvent, RecordsEveryChildInOrder) {
    SetCommonTags(GetParam().commonTags);
    VekAnalytics::AdvancedSearch(GetParam().search);
    // Comparing with a list of one also fails when the call records nothing or more than one
    // event.
    EXPECT_EQ(RecordedEvents(), std::vector<std::string>{GetParam().expected});
}

INSTANTIATE_TEST_SUITE_P(Searches, AdvancedSearchEvent, ::testing::ValuesIn(kSearchCases), eventtext::CaseName());

TEST(AdvancedSearchSwitch, OffTouchesNeitherEngineNorRecord) {
    // A filled criterion is used, so the call has something to record if the switch were ignored.
    eventtext::ExpectNothingWhileOff([] { VekAnalytics::AdvancedSearch({{{"owner", "text", "ann"}}}); });
}

} // namespace
