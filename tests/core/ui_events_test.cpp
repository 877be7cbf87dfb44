// The generic user-interface events, and how they follow the enabled switch, through the exported
// interface.

#include "VekAnalytics/VekAnalytics.h"
#include "recording_engine.h"
#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace {

using eventtext::EventCase;

// An explicitly empty tag list, for showing that passing no tags gives the same event as leaving
// the argument out: Button and ButtonNoTags expect the same text.
const std::vector<std::string> kNoTags;

// Each function's event; its tags are its last child, so that common tags can be added to them.
const EventCase kUiCases[] = {
    {"Button", [] { VekAnalytics::ButtonAction("Print"); }, {R"({action="Print",tags={"click","button"}})"}},
    {"ButtonNoTags",
     [] { VekAnalytics::ButtonAction("Print", kNoTags); },
     {R"({action="Print",tags={"click","button"}})"}},
    {"ButtonTags",
     [] {
         VekAnalytics::ButtonAction("Print", {"mine", "mine"});
     },
     {R"({action="Print",tags={"mine","mine","click","button"}})"}},
    {"ButtonEmpty", [] { VekAnalytics::ButtonAction(""); }, {R"({action="",tags={"click","button"}})"}},
    {"KeyboardShortcut",
     [] { VekAnalytics::KeyboardShortcutAction("Copy"); },
     {R"({action="Copy",tags={"click","keyboard shortcut"}})"}},
    {"MainMenu", [] { VekAnalytics::MainMenuAction("Open"); }, {R"({action="Open",tags={"click","main menu"}})"}},
    {"MainMenuTags",
     [] { VekAnalytics::MainMenuAction("Open", {"file"}); },
     {R"({action="Open",tags={"file","click","main menu"}})"}},
    {"RightClick",
     [] { VekAnalytics::RightClickAction("Delete"); },
     {R"({action="Delete",tags={"click","context menu"}})"}},
    {"RightClickTags",
     [] {
         VekAnalytics::RightClickAction("Delete", {"job", "list"});
     },
     {R"({action="Delete",tags={"job","list","click","context menu"}})"}},
    {"Toolbar", [] { VekAnalytics::ToolbarAction("Refresh"); }, {R"({action="Refresh",tags={"click","tool bar"}})"}},
    {"ToolbarTags",
     [] { VekAnalytics::ToolbarAction("Refresh", {""}); },
     {R"({action="Refresh",tags={"","click","tool bar"}})"}},
    {"SelectView", [] { VekAnalytics::SelectViewAction("Jobs"); }, {R"({action="selectView",tags={"click","Jobs"}})"}},
    {"SelectViewEmpty", [] { VekAnalytics::SelectViewAction(""); }, {R"({action="selectView",tags={"click",""}})"}},
    {"CheckBoxOn",
     [] { VekAnalytics::CheckBoxAction("Auto", true); },
     {R"({action="Auto",data={selected="true"},tags={"checkBox"}})"}},
    {"CheckBoxOffTags",
     [] { VekAnalytics::CheckBoxAction("Auto", false, {"opt"}); },
     {R"({action="Auto",data={selected="false"},tags={"opt","checkBox"}})"}},
    {"ChoiceBox",
     [] { VekAnalytics::ChoiceBoxAction("Sort", "Name"); },
     {R"({action="Sort",data={selectedItem="Name"},tags={"choiceBox"}})"}},
    {"ChoiceBoxEmptyTags",
     [] { VekAnalytics::ChoiceBoxAction("", "", {"x"}); },
     {R"({action="",data={selectedItem=""},tags={"x","choiceBox"}})"}},
    {"FreeForm",
     [] {
         VekAnalytics::SendAnalyticsData("Custom", {{"b", "2"}, {"a", "1"}, {"", "anon"}}, {"t1"});
     },
     {R"({action="Custom",data={"anon",a="1",b="2"},tags={"t1"}})"}},
    {"FreeFormEmpty", [] { VekAnalytics::SendAnalyticsData("Custom", {}, {}); }, {R"({action="Custom",tags={}})"}},
};

// The event's text with the common tags a:1 and b:2 after its own tags, which close it.
std::string WithCommonTags(const std::string& text) {
    // The first brace closes the tag list and the second the event, so text put in front of both
    // lands at the end of the tags. This holds only while tags stay the last child in every
    // expected text of the table.
    const std::string close = "}}";
    // A text shorter than two characters would make the subtraction wrap and substr throw, so each
    // expected text needs at least its closing braces.
    EXPECT_EQ(text.substr(text.size() - close.size()), close) << text;
    const std::string own = text.substr(0, text.size() - close.size());
    // The comma is left out when the event has no tags of its own: FreeFormEmpty is cut to
    // {action="Custom",tags={ and becomes {action="Custom",tags={"a:1","b:2"}}. Button's list ends
    // in a quote, so it gets "button","a:1","b:2".
    return own + (own.back() == '{' ? "" : ",") + "\"a:1\",\"b:2\"" + close;
}

class SwitchedTest : public ::testing::Test {
protected:
    void SetUp() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        recording::Reset();
    }
    void TearDown() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        eventtext::ExpectRecordedEventsFitTheLayouts(true);
        recording::Reset();
    }
};

// The bool tells whether common tags are set before the call. One table thus covers both forms,
// with the second expected text derived from the first.
class UiEventTest : public SwitchedTest, public ::testing::WithParamInterface<std::tuple<EventCase, bool>> {};

TEST_P(UiEventTest, RecordsItsTree) {
    const EventCase& c = std::get<0>(GetParam());
    const bool withCommonTags = std::get<1>(GetParam());
    // A fatal check, because front() on an empty list is undefined and the comparison below
    // handles exactly one event.
    ASSERT_EQ(c.expected.size(), 1u);
    std::string expected = c.expected.front();
    if (withCommonTags) {
        // Set in the opposite order to their keys.
        VekAnalytics::SetCommonTags({{"b", "2"}, {"a", "1"}});
        // The keys go in as b, a but are expected as a:1, b:2, so the tags must come out in key
        // order and after the event's own tags.
        expected = WithCommonTags(expected);
    }
    VekAnalytics::SetAnalyticsEnabled(true);
    // Read right before and right after the call, so that the two values bracket any time stamp
    // the event took during it.
    const std::int64_t from = eventtext::NowMilliseconds();
    c.call();
    const std::int64_t to = eventtext::NowMilliseconds();
    EXPECT_EQ(eventtext::StampedEventText(eventtext::OnlyEventNode(), from, to), expected);
}

// Takes the plain cases without the common-tags bool, since a call made while the switch is off
// should leave nothing for common tags to be added to.
class UiEventOffTest : public SwitchedTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(UiEventOffTest, DoesNothingWhileTheSwitchIsOff) {
    eventtext::ExpectNothingWhileOff(GetParam().call);
    const recording::Calls calls = recording::GetCalls();
    // Counts do not go below zero, so a zero sum means that each of the four is zero. Adding a
    // call to the engine's interface means adding its count here too.
    EXPECT_EQ(calls.flush + calls.initialize + calls.uninitialize + calls.sendDataInternal, 0);
}

// The case's name, with "_CommonTags" when the engine holds common tags.
std::string UiCaseName(const ::testing::TestParamInfo<UiEventTest::ParamType>& param) {
    // The suffix keeps names unique within the suite, which the test framework requires: the
    // Button case runs as Button and as Button_CommonTags.
    return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) ? "_CommonTags" : "");
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, UiEventTest,
                         ::testing::Combine(::testing::ValuesIn(kUiCases), ::testing::Bool()), UiCaseName);
INSTANTIATE_TEST_SUITE_P(AllFunctions, UiEventOffTest, ::testing::ValuesIn(kUiCases), eventtext::CaseName());

TEST_F(SwitchedTest, EventsBeforeTurningOffAreFlushed) {
    VekAnalytics::SetAnalyticsEnabled(true);
    VekAnalytics::ButtonAction("Print");
    VekAnalytics::SetAnalyticsEnabled(false);
    // Made after the switch went off, so it must not add a second event to the one checked below.
    VekAnalytics::ButtonAction("Ignored");
    const std::vector<AnalyticsNode> events = recording::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].find("action")->stringValue(), "Print");
    // Flushed: nothing is left in the user-data node.
    AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
    // The user-data node is shared with the engine and guarded by this mutex, so it is locked even
    // for a look at whether the node is empty.
    std::lock_guard<std::mutex> lock(*impl->dataMutex);
    EXPECT_TRUE(impl->GetUserDataNode()->empty());
}

TEST_F(SwitchedTest, EventFunctionsMakeTheEngineSendAtThreeHundred) {
    // One below the limit, so that the next event is number 300 and triggers the send. That send
    // empties the engine, and the ChoiceBox event after it is the first of a new set and triggers
    // none.
    eventtext::HoldEvents(299);
    VekAnalytics::SetAnalyticsEnabled(true);
    VekAnalytics::CheckBoxAction("Auto", true);
    EXPECT_EQ(recording::SendSizes(), std::vector<unsigned int>{300});
    VekAnalytics::ChoiceBoxAction("Sort", "Name");
    EXPECT_EQ(recording::SendSizes(), std::vector<unsigned int>{300});
}

TEST_F(SwitchedTest, EventFunctionsSendAgainWhileTheEngineKeepsThreeHundred) {
    // With the events kept after a send, the count goes past 300 instead of starting over.
    // Starting from 298, event a makes 299 and sends nothing, then b, c and d send at 300, 301 and
    // 302. A test for exactly 300 in the event functions would miss the last two.
    recording::SetSendKeepsEvents(true);
    eventtext::HoldEvents(298);
    VekAnalytics::SetAnalyticsEnabled(true);
    VekAnalytics::ButtonAction("a");
    EXPECT_TRUE(recording::SendSizes().empty());
    VekAnalytics::SelectViewAction("b");
    VekAnalytics::SendAnalyticsData("c", {}, {});
    VekAnalytics::ToolbarAction("d");
    EXPECT_EQ(recording::SendSizes(), (std::vector<unsigned int>{300, 301, 302}));
}

} // namespace
