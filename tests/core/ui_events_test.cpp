// The generic user-interface events and the enabled switch, through the exported interface.

#include "VekAnalytics/VekAnalytics.h"
#include "recording_engine.h"
#include "test_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using testevents::ListText;

struct UiCase {
    const char* name;
    std::function<void()> call;
    // The tree's text without "tags" and "timestamp", e.g. (action="Print").
    std::string head;
    // The tags before the common tags.
    std::vector<std::string> tags;
};

void PrintTo(const UiCase& c, std::ostream* os) { *os << c.name; }

std::string Action(const std::string& action) { return "action=\"" + action + "\""; }

const std::vector<std::string> kNoTags;

const UiCase kUiCases[] = {
    {"Button", [] { VekAnalytics::ButtonAction("Print"); }, Action("Print"), {"click", "button"}},
    {"ButtonNoTags", [] { VekAnalytics::ButtonAction("Print", kNoTags); }, Action("Print"), {"click", "button"}},
    {"ButtonTags", [] { VekAnalytics::ButtonAction("Print", {"mine", "mine"}); }, Action("Print"),
     {"mine", "mine", "click", "button"}},
    {"ButtonEmpty", [] { VekAnalytics::ButtonAction(""); }, Action(""), {"click", "button"}},
    {"KeyboardShortcut", [] { VekAnalytics::KeyboardShortcutAction("Copy"); }, Action("Copy"),
     {"click", "keyboard shortcut"}},
    {"MainMenu", [] { VekAnalytics::MainMenuAction("Open"); }, Action("Open"), {"click", "main menu"}},
    {"MainMenuTags", [] { VekAnalytics::MainMenuAction("Open", {"file"}); }, Action("Open"),
     {"file", "click", "main menu"}},
    {"RightClick", [] { VekAnalytics::RightClickAction("Delete"); }, Action("Delete"), {"click", "context menu"}},
    {"RightClickTags", [] { VekAnalytics::RightClickAction("Delete", {"job", "list"}); }, Action("Delete"),
     {"job", "list", "click", "context menu"}},
    {"Toolbar", [] { VekAnalytics::ToolbarAction("Refresh"); }, Action("Refresh"), {"click", "tool bar"}},
    {"ToolbarTags", [] { VekAnalytics::ToolbarAction("Refresh", {""}); }, Action("Refresh"),
     {"", "click", "tool bar"}},
    {"SelectView", [] { VekAnalytics::SelectViewAction("Jobs"); }, Action("selectView"), {"click", "Jobs"}},
    {"SelectViewEmpty", [] { VekAnalytics::SelectViewAction(""); }, Action("selectView"), {"click", ""}},
    {"CheckBoxOn", [] { VekAnalytics::CheckBoxAction("Auto", true); }, Action("Auto") + " data=(selected=\"true\")",
     {"checkBox"}},
    {"CheckBoxOffTags", [] { VekAnalytics::CheckBoxAction("Auto", false, {"opt"}); },
     Action("Auto") + " data=(selected=\"false\")", {"opt", "checkBox"}},
    {"ChoiceBox", [] { VekAnalytics::ChoiceBoxAction("Sort", "Name"); },
     Action("Sort") + " data=(selectedItem=\"Name\")", {"choiceBox"}},
    {"ChoiceBoxEmptyTags", [] { VekAnalytics::ChoiceBoxAction("", "", {"x"}); },
     Action("") + " data=(selectedItem=\"\")", {"x", "choiceBox"}},
    {"FreeForm", [] { VekAnalytics::SendAnalyticsData("Custom", {{"b", "2"}, {"a", "1"}, {"", "anon"}}, {"t1"}); },
     Action("Custom") + " data=(\"anon\" a=\"1\" b=\"2\")", {"t1"}},
    {"FreeFormEmpty", [] { VekAnalytics::SendAnalyticsData("Custom", {}, {}); }, Action("Custom"), {}},
};

class SwitchedTest : public ::testing::Test {
protected:
    void SetUp() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        recording::Reset();
    }
    void TearDown() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        recording::Reset();
    }
};

class UiEventTest : public SwitchedTest, public ::testing::WithParamInterface<std::tuple<UiCase, bool>> {};

TEST_P(UiEventTest, RecordsItsTree) {
    const UiCase& c = std::get<0>(GetParam());
    const bool withCommonTags = std::get<1>(GetParam());
    std::vector<std::string> tags = c.tags;
    if (withCommonTags) {
        // Set in the opposite order to their keys.
        VekAnalytics::SetCommonTags({{"b", "2"}, {"a", "1"}});
        tags.push_back("a:1");
        tags.push_back("b:2");
    }
    VekAnalytics::SetAnalyticsEnabled(true);
    const std::int64_t from = testevents::NowMilliseconds();
    c.call();
    const std::int64_t to = testevents::NowMilliseconds();
    const std::vector<AnalyticsNode> events = recording::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(testevents::EventText(events[0], from, to), "(" + c.head + " tags=" + ListText(tags) + ")");
}

class UiEventOffTest : public SwitchedTest, public ::testing::WithParamInterface<UiCase> {};

TEST_P(UiEventOffTest, DoesNothingWhileTheSwitchIsOff) {
    GetParam().call();
    const recording::Calls calls = recording::GetCalls();
    EXPECT_EQ(calls.getImpl, 0);
    EXPECT_EQ(calls.flush + calls.initialize + calls.uninitialize + calls.sendDataInternal, 0);
    EXPECT_TRUE(recording::Events().empty());
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, UiEventTest, ::testing::Combine(::testing::ValuesIn(kUiCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<UiEventTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_CommonTags" : "");
                         });
INSTANTIATE_TEST_SUITE_P(AllFunctions, UiEventOffTest, ::testing::ValuesIn(kUiCases),
                         [](const ::testing::TestParamInfo<UiCase>& info) { return std::string(info.param.name); });

TEST(Switch, StartsOff) { EXPECT_FALSE(VekAnalytics::IsAnalyticsEnabled()); }

TEST_F(SwitchedTest, TurningOffFlushesOnlyWhenItWasOn) {
    VekAnalytics::SetAnalyticsEnabled(false);
    EXPECT_EQ(recording::GetCalls().flush, 0);
    VekAnalytics::SetAnalyticsEnabled(true);
    VekAnalytics::SetAnalyticsEnabled(true);
    EXPECT_TRUE(VekAnalytics::IsAnalyticsEnabled());
    EXPECT_EQ(recording::GetCalls().flush, 0);
    VekAnalytics::SetAnalyticsEnabled(false);
    VekAnalytics::SetAnalyticsEnabled(false);
    EXPECT_FALSE(VekAnalytics::IsAnalyticsEnabled());
    EXPECT_EQ(recording::GetCalls().flush, 1);
}

TEST_F(SwitchedTest, EventsBeforeTurningOffAreFlushed) {
    VekAnalytics::SetAnalyticsEnabled(true);
    VekAnalytics::ButtonAction("Print");
    VekAnalytics::SetAnalyticsEnabled(false);
    VekAnalytics::ButtonAction("Ignored");
    const std::vector<AnalyticsNode> events = recording::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].find("action")->stringValue(), "Print");
    // Flushed: nothing is left in the user-data node.
    AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
    std::lock_guard<std::mutex> lock(*impl->dataMutex);
    EXPECT_TRUE(impl->GetUserDataNode()->empty());
}

TEST_F(SwitchedTest, TwoThreadsTurningItOffAtOnceFlushOnce) {
    for (int round = 0; round < 200; ++round) {
        VekAnalytics::SetAnalyticsEnabled(true);
        std::atomic<int> ready{0};
        auto turnOff = [&ready] {
            ready++;
            while (ready.load() < 2) {
            }
            VekAnalytics::SetAnalyticsEnabled(false);
        };
        std::thread first(turnOff);
        std::thread second(turnOff);
        first.join();
        second.join();
        ASSERT_EQ(recording::GetCalls().flush, round + 1);
    }
}

TEST_F(SwitchedTest, EventFunctionsMakeTheEngineSendAtThreeHundred) {
    testevents::Preload(299);
    VekAnalytics::SetAnalyticsEnabled(true);
    VekAnalytics::CheckBoxAction("Auto", true);
    EXPECT_EQ(recording::SendSizes(), std::vector<unsigned int>{300});
    VekAnalytics::ChoiceBoxAction("Sort", "Name");
    EXPECT_EQ(recording::SendSizes(), std::vector<unsigned int>{300});
}

TEST_F(SwitchedTest, EventFunctionsSendAgainWhileTheEngineKeepsThreeHundred) {
    recording::SetSendKeepsEvents(true);
    testevents::Preload(298);
    VekAnalytics::SetAnalyticsEnabled(true);
    VekAnalytics::ButtonAction("a");
    EXPECT_TRUE(recording::SendSizes().empty());
    VekAnalytics::SelectViewAction("b");
    VekAnalytics::SendAnalyticsData("c", {}, {});
    VekAnalytics::ToolbarAction("d");
    EXPECT_EQ(recording::SendSizes(), (std::vector<unsigned int>{300, 301, 302}));
}

} // namespace
