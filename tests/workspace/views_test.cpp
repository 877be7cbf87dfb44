/*
 * Checks the workspace events: views tracking, filters, views, inline edits and the launch pad.
 * The first test runs a table of calls once without and once with common tags and compares each
 * whole event. Others check when common tags are read, that the launch pad leaves them out, and
 * which word each launch pad type gets. The rest pin the width and naming of the launch pad type
 * and the behaviour with recording switched off.
 */
#include "VekAnalytics/WorkspaceAnalytics.h"

#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using eventtext::EventTest;
using eventtext::OnlyEvent;
using VekAnalytics::LaunchPadActionType;

class WorkspaceViews : public EventTest {};

// Each event's children in their order ("tags" before "data" or the field list), with and
// without common tags.
TEST_F(WorkspaceViews, ChildrenAndTagsOfEachEvent) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*record)();
        std::string children; // with %TAGS% for the tag list
    };
    // The marker follows the fixed tag without a comma, so the text put in its place must bring
    // its own. With no common tags {"jobs"%TAGS%} becomes {"jobs"}; with two it becomes
    // {"jobs","b:2","site:A"}. Empty input is kept: an empty count, tag or field list still has
    // its child in the event.
    const std::vector<Case> cases = {
        {"views tracking", [] { VekAnalytics::CustomViewsTrackingAction("custom", "12"); },
         "{action=\"views tracking\",tags={\"custom\"%TAGS%},data={viewsCount=\"12\"}}"},
        {"views tracking, empty count", [] { VekAnalytics::CustomViewsTrackingAction("custom", ""); },
         "{action=\"views tracking\",tags={\"custom\"%TAGS%},data={viewsCount=\"\"}}"},
        {"filters",
         [] {
             // The empty name in the middle must keep its place in the list and not be skipped.
             VekAnalytics::FilterUsageAction("jobs", {"name", "", "owner"});
         },
         "{action=\"filters\",tags={\"jobs\"%TAGS%},searchfields={\"name\",\"\",\"owner\"}}"},
        {"filters, no fields", [] { VekAnalytics::FilterUsageAction("jobs", {}); },
         "{action=\"filters\",tags={\"jobs\"%TAGS%},searchfields={}}"},
        {"views",
         [] {
             VekAnalytics::ViewsUsagesAction("printers", {"status", "queue"});
         },
         "{action=\"views\",tags={\"printers\"%TAGS%},viewfields={\"status\",\"queue\"}}"},
        {"views, no fields", [] { VekAnalytics::ViewsUsagesAction("printers", {}); },
         "{action=\"views\",tags={\"printers\"%TAGS%},viewfields={}}"},
        {"inline edit", [] { VekAnalytics::InlineEditingAction("copies"); },
         "{action=\"inline edit\",tags={\"copies\"%TAGS%}}"},
        {"inline edit, empty tag", [] { VekAnalytics::InlineEditingAction(""); },
         "{action=\"inline edit\",tags={\"\"%TAGS%}}"},
    };
    // Each pair holds the tags to set and the text they add to the tag list. The text is in key
    // order, as the std::map yields it, so "b" comes before "site".
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> commonTags = {
        {{}, ""},
        {{{"site", "A"}, {"b", "2"}}, ",\"b:2\",\"site:A\""},
    };
    for (const auto& common : commonTags) {
        for (const Case& c : cases) {
            recording::Reset();
            SetCommonTags(common.first);
            c.record();
            // A copy, because the row is needed again with its marker for the next set of common
            // tags.
            std::string expected = c.children;
            // 6 is the length of %TAGS%. Every row must contain the marker: without it find
            // returns npos and replace throws std::out_of_range.
            expected.replace(expected.find("%TAGS%"), 6, common.second);
            EXPECT_EQ(OnlyEvent(), expected) << c.name << common.second;
        }
    }
}

// The tags change between two equal calls with no reset in between. The first event must keep
// "site:A" after the change, and the second must have "site:B" and not both.
TEST_F(WorkspaceViews, CommonTagsAreReadWhenTheEventIsBuilt) {
    SetCommonTags({{"site", "A"}});
    VekAnalytics::InlineEditingAction("t");
    SetCommonTags({{"site", "B"}});
    VekAnalytics::InlineEditingAction("t");
    const std::vector<std::string> expected = {
        "{action=\"inline edit\",tags={\"t\",\"site:A\"}}",
        "{action=\"inline edit\",tags={\"t\",\"site:B\"}}",
    };
    EXPECT_EQ(eventtext::RecordedEvents(), expected);
}

// The launch pad's word for each type, and "" for values it has none for; common tags never.
TEST_F(WorkspaceViews, LaunchPadWords) {
    // The count is taken from UpdateInstalledApp, so a type added after it needs this line
    // changed. The values 3, -1 and INT32_MIN must give an empty word.
    const std::vector<eventtext::WordCase> cases =
        eventtext::WordCases("LaunchPadActionType", static_cast<std::size_t>(VekAnalytics::UpdateInstalledApp) + 1,
                             {3, -1, INT32_MIN}, "");
    for (const eventtext::WordCase& c : cases) {
        recording::Reset();
        // Set so that a common tag getting into the event would show. Only the word and "Designer"
        // are expected; for the value 3 that is tags={"","Designer"}.
        SetCommonTags({{"site", "A"}});
        const LaunchPadActionType type = static_cast<LaunchPadActionType>(c.value);
        VekAnalytics::LaunchPadAction(type, "Designer");
        EXPECT_EQ(OnlyEvent(), "{action=\"launchPad\",tags={\"" + c.word + "\",\"Designer\"}}") << c.value;
    }
}

// The client passes the type by reference across the library boundary.
TEST(WorkspaceViewsInterface, LaunchPadTypeIsThirtyTwoBit) {
    EXPECT_TRUE((std::is_same<std::underlying_type<LaunchPadActionType>::type, std::int32_t>::value));
}

// Client code may name the values with or without the type's name.
static_assert(VekAnalytics::LaunchInstalledApp == LaunchPadActionType::LaunchInstalledApp,
              "launch pad values are visible in the namespace");

TEST(WorkspaceViewsSwitchOff, NothingIsBuiltAndTheEngineIsNotTouched) {
    // Calls each function tested above once. A new event function has to be added here by hand to
    // be covered with the switch off.
    eventtext::ExpectNothingWhileOff([] {
        VekAnalytics::CustomViewsTrackingAction("t", "1");
        VekAnalytics::FilterUsageAction("t", {"a"});
        VekAnalytics::InlineEditingAction("t");
        VekAnalytics::LaunchPadAction(LaunchPadActionType::LaunchInstalledApp, "t");
        VekAnalytics::ViewsUsagesAction("t", {"a"});
    });
}

} // namespace
