/*
 * Checks the two single sign-on events, one for opening a login window and one for the result of
 * the login. The word tests go through the enumeration values and some values outside them,
 * resetting the recording before each call. Another test sets common tags and compares both events
 * in call order, and the last one makes the calls with recording switched off.
 */
#include "VekAnalytics/SSOAnalytics.h"

#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace VekAnalytics::SSOAnalytics;
using eventtext::EventTest;
using eventtext::OnlyEvent;

// The client passes any 32-bit value; one outside a table records the empty string.
static_assert(std::is_same<std::underlying_type<SSOLoginWindow>::type, std::int32_t>::value, "");
static_assert(std::is_same<std::underlying_type<SSOLoginProcessResult>::type, std::int32_t>::value, "");

class SignOn : public EventTest {};

// "data" keeps its entry also when the value has no word.
TEST_F(SignOn, WindowWords) {
    // The count is taken from LoginWebviewWindow, so an enumerator added after it needs this line
    // changed. The values 2, -1 and INT32_MAX are expected to give data={window=""}.
    const std::vector<eventtext::WordCase> cases =
        eventtext::WordCases("SSOAnalytics::SSOLoginWindow",
                             static_cast<std::size_t>(SSOLoginWindow::LoginWebviewWindow) + 1, {2, -1, INT32_MAX}, "");
    for (const eventtext::WordCase& c : cases) {
        recording::Reset();
        SSOLoginLaunchAction(static_cast<SSOLoginWindow>(c.value));
        EXPECT_EQ(OnlyEvent(), "{action=\"LoginLaunch\",data={window=\"" + c.word + "\"},tags={\"sso\",\"click\"}}")
            << c.value;
    }
}

TEST_F(SignOn, ResultWords) {
    // Timeout sets the count in the same way, and 5 must already be without a word.
    const std::vector<eventtext::WordCase> cases =
        eventtext::WordCases("SSOAnalytics::SSOLoginProcessResult",
                             static_cast<std::size_t>(SSOLoginProcessResult::Timeout) + 1, {5, -1, INT32_MIN}, "");
    for (const eventtext::WordCase& c : cases) {
        recording::Reset();
        SSOLoginResult(static_cast<SSOLoginProcessResult>(c.value));
        EXPECT_EQ(OnlyEvent(),
                  "{action=\"LoginProcessResult\",data={result=\"" + c.word + "\"},tags={\"sso\",\"click\"}}")
            << c.value;
    }
}

TEST_F(SignOn, CommonTagsFollowClick) {
    // The tags are held in a std::map, so "site:A" is expected before "user:u" although "user" is
    // given first. Both follow the fixed tags "sso" and "click".
    SetCommonTags({{"user", "u"}, {"site", "A"}});
    SSOLoginLaunchAction(SSOLoginWindow::LoginWebviewWindow);
    SSOLoginResult(SSOLoginProcessResult::Timeout);
    // The words are written out here instead of being looked up: the window's saved word differs
    // from its enumerator's name, while "Timeout" is the same in both.
    const std::vector<std::string> expected = {
        "{action=\"LoginLaunch\",data={window=\"VekSSOLoginWebviewWindow\"},"
        "tags={\"sso\",\"click\",\"site:A\",\"user:u\"}}",
        "{action=\"LoginProcessResult\",data={result=\"Timeout\"},tags={\"sso\",\"click\",\"site:A\",\"user:u\"}}",
    };
    EXPECT_EQ(eventtext::RecordedEvents(), expected);
}

TEST(SignOnSwitchOff, NothingIsBuiltAndTheEngineIsNotTouched) {
    eventtext::ExpectNothingWhileOff([] {
        // Both calls use values that have names, so only the switch can keep them from recording.
        SSOLoginLaunchAction(SSOLoginWindow::LoginWindow);
        SSOLoginResult(SSOLoginProcessResult::Success);
    });
}

} // namespace
