#include "VekAnalytics/VekZuAnalytics.h"

#include "event_layouts.h"
#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace VekAnalytics::VekZuAnalytics;
using eventtext::EventTest;
using eventtext::OnlyEvent;

using eventtext::WordCase;
using eventtext::WordCases;

// Converts without checking that an enumerator has the number. That is how the tests reach values
// such as 17 or INT32_MIN, for which "Unknown" is expected.
template <class Enum>
Enum As(std::int32_t value) {
    return static_cast<Enum>(value);
}

// The tail of every expected event text, after the action and the data. It is a tag without a
// value, so no equals sign follows it inside the braces.
const std::string kTags = "tags={\"vekzuconnection\"}";

// Adds nothing to EventTest and just names the suite. The switch-off and record tests belong to
// other suites and do not get this fixture's setup.
class VekZuEvents : public EventTest {};

// The documented word of every action, and the fallback for values that have none.
TEST_F(VekZuEvents, ActionWords) {
    const std::vector<WordCase> cases =
        WordCases("VekZuAnalytics::ActionType", static_cast<std::size_t>(ActionType::RestoreHF) + 1,
                  {17, -3, INT32_MIN, INT32_MAX}, "Unknown");
    for (const WordCase& c : cases) {
        recording::Reset();
        VekZuActionData data;
        data.action = As<ActionType>(c.value);
        data.touchPoint = TouchPoint::None;
        SendActionData(data);
        EXPECT_EQ(OnlyEvent(), "{action=\"" + c.word + "\",data={}," + kTags + "}") << c.value;
    }
}

TEST_F(VekZuEvents, StatusWords) {
    const std::vector<WordCase> cases =
        WordCases("VekZuAnalytics::ActionStatus", static_cast<std::size_t>(ActionStatus::Launched) + 1, {4, -1},
                  "Unknown");
    for (const WordCase& c : cases) {
        recording::Reset();
        VekZuAccountActionData data;
        data.action = ActionType::Backup;
        data.status = As<ActionStatus>(c.value);
        data.result = ActionResult::Success;
        data.touchPoint = TouchPoint::ServerMenu;
        SendActionData(data);
        EXPECT_EQ(OnlyEvent(), "{action=\"Backup\",data={result=\"Success\",status=\"" + c.word +
                                   "\",touchPoint=\"ServerMenu\"}," + kTags + "}")
            << c.value;
    }
}

TEST_F(VekZuEvents, ResultWords) {
    const std::vector<WordCase> cases =
        WordCases("VekZuAnalytics::ActionResult", static_cast<std::size_t>(ActionResult::Failure) + 1, {3, -2},
                  "Unknown");
    for (const WordCase& c : cases) {
        recording::Reset();
        VekZuSyncActionData data;
        data.action = ActionType::Restore;
        data.status = ActionStatus::Finished;
        data.result = As<ActionResult>(c.value);
        data.touchPoint = TouchPoint::Notification;
        SendActionData(data);
        EXPECT_EQ(OnlyEvent(), "{action=\"Restore\",data={result=\"" + c.word +
                                   "\",status=\"Finished\",touchPoint=\"Notification\"}," + kTags + "}")
            << c.value;
    }
}

// Every touch point through both records that carry one; None leaves the entry out.
TEST_F(VekZuEvents, TouchPointWords) {
    std::vector<WordCase> cases =
        WordCases("VekZuAnalytics::TouchPoint", static_cast<std::size_t>(TouchPoint::None), {9, -1}, "Unknown");
    cases.push_back({static_cast<std::int32_t>(TouchPoint::None), ""});
    for (const WordCase& c : cases) {
        recording::Reset();
        VekZuActionData action;
        action.action = ActionType::Publish;
        action.touchPoint = As<TouchPoint>(c.value);
        SendActionData(action);
        VekZuAccountActionData account;
        account.action = ActionType::SignIn;
        account.status = ActionStatus::Started;
        account.result = ActionResult::Failure;
        account.touchPoint = As<TouchPoint>(c.value);
        SendActionData(account);

        const bool none = c.value == static_cast<std::int32_t>(TouchPoint::None);
        const std::string entry = none ? "" : "touchPoint=\"" + c.word + "\"";
        const std::vector<std::string> expected = {
            "{action=\"Publish\",data={" + entry + "}," + kTags + "}",
            "{action=\"SignIn\",data={result=\"Failure\",status=\"Started\"" + (none ? "" : "," + entry) + "}," +
                kTags + "}",
        };
        EXPECT_EQ(eventtext::RecordedEvents(), expected) << c.value;
    }
}

TEST_F(VekZuEvents, DefaultRecordsRecordUnknown) {
    SendActionData(VekZuAccountActionData());
    SendActionData(VekZuSyncActionData());
    SendActionData(VekZuActionData());
    SendActionData(VekZuPageRedirectData());
    const std::string step =
        "{action=\"Unknown\",data={result=\"Unknown\",status=\"Unknown\",touchPoint=\"Unknown\"}," + kTags + "}";
    const std::vector<std::string> expected = {
        step,
        step,
        "{action=\"Unknown\",data={touchPoint=\"Unknown\"}," + kTags + "}",
        "{action=\"Unknown\",data={url=\"\"}," + kTags + "}",
    };
    EXPECT_EQ(eventtext::RecordedEvents(), expected);
}

TEST_F(VekZuEvents, SyncAndAccountStepsWithEqualFieldsRecordTheSame) {
    VekZuAccountActionData account;
    account.action = ActionType::BackupHF;
    account.status = ActionStatus::Launched;
    account.result = ActionResult::Success;
    account.touchPoint = TouchPoint::AfterPublishPrompt;
    VekZuSyncActionData sync;
    sync.action = account.action;
    sync.status = account.status;
    sync.result = account.result;
    sync.touchPoint = account.touchPoint;
    SendActionData(account);
    SendActionData(sync);
    const std::vector<std::string> events = eventtext::RecordedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "{action=\"BackupHF\",data={result=\"Success\",status=\"Launched\","
                         "touchPoint=\"AfterPublishPrompt\"}," +
                             kTags + "}");
    EXPECT_EQ(events[1], events[0]);
}

TEST_F(VekZuEvents, RedirectRecordsItsUrlUnchanged) {
    VekZuPageRedirectData data;
    data.action = ActionType::Redirect;
    // The blank and the characters ?, = and & would change if the url were percent-encoded or
    // escaped on its way into the event.
    data.url = "https://vekzu.example/a b?c=d&e";
    SendActionData(data);
    EXPECT_EQ(OnlyEvent(), "{action=\"Redirect\",data={url=\"https://vekzu.example/a b?c=d&e\"}," + kTags + "}");
}

TEST_F(VekZuEvents, CommonTagsAreNeverAdded) {
    // Set before anything is sent, so a record that picked up the common tags would show site or
    // user in its events.
    SetCommonTags({{"site", "A"}, {"user", "B"}});
    VekZuPageRedirectData redirect;
    redirect.url = "u";
    SendActionData(VekZuAccountActionData());
    SendActionData(VekZuSyncActionData());
    SendActionData(VekZuActionData());
    SendActionData(redirect);
    const std::vector<AnalyticsNode> events = recording::Events();
    ASSERT_EQ(events.size(), 4u);
    for (const AnalyticsNode& event : events) {
        // find gives null for a missing entry and the next line dereferences the result, so the
        // test must stop here.
        ASSERT_NE(event.find("tags"), nullptr);
        EXPECT_EQ(eventtext::Text(*event.find("tags")), "{\"vekzuconnection\"}");
    }
}

TEST(VekZuSwitchOff, NothingIsBuiltAndTheEngineIsNotTouched) {
    // The sends are passed as a callback, which lets the helper surround them with its own checks.
    // All four record types are in it; a new one needs a line here to be covered.
    eventtext::ExpectNothingWhileOff([] {
        SendActionData(VekZuAccountActionData());
        SendActionData(VekZuSyncActionData());
        SendActionData(VekZuActionData());
        SendActionData(VekZuPageRedirectData());
    });
}

// ---- The records' special members ----------------------------------------------------------

TEST(VekZuRecords, DefaultsAreZero) {
    // A const object without an initializer compiles only if its type supplies the defaults
    // itself, so these declarations check that as well.
    const VekZuAccountActionData account;
    EXPECT_EQ(account.action, ActionType::Unknown);
    EXPECT_EQ(account.status, ActionStatus::Unknown);
    EXPECT_EQ(account.result, ActionResult::Unknown);
    EXPECT_EQ(account.touchPoint, TouchPoint::Unknown);
    const VekZuSyncActionData sync;
    EXPECT_EQ(sync.action, ActionType::Unknown);
    EXPECT_EQ(sync.touchPoint, TouchPoint::Unknown);
    EXPECT_EQ(sync.status, ActionStatus::Unknown);
    EXPECT_EQ(sync.result, ActionResult::Unknown);
    const VekZuActionData action;
    EXPECT_EQ(action.action, ActionType::Unknown);
    EXPECT_EQ(action.touchPoint, TouchPoint::Unknown);
    const VekZuPageRedirectData redirect;
    EXPECT_EQ(redirect.action, ActionType::Unknown);
    EXPECT_EQ(redirect.url, "");
}

// Copy and move assignment of the records without a string, self-assignment included.
TEST(VekZuRecords, StepRecordsAssignMemberwise) {
    // The values pass through a copy, a move and two self-assignments before anything is checked,
    // so a field lost at any step shows at the end. The -7, like the 99 further down, has to
    // survive as the raw number and not be turned into Unknown.
    VekZuAccountActionData account;
    account.action = ActionType::SignUp;
    account.status = ActionStatus::Finished;
    account.result = ActionResult::Failure;
    account.touchPoint = As<TouchPoint>(-7);
    VekZuAccountActionData copied;
    copied = account;
    VekZuAccountActionData moved;
    moved = std::move(copied);
    // The reference hides from the compiler that both sides are the same object; written directly,
    // a self-assignment can draw a warning.
    VekZuAccountActionData& same = moved;
    moved = same;
    moved = std::move(same);
    EXPECT_EQ(moved.action, ActionType::SignUp);
    EXPECT_EQ(moved.status, ActionStatus::Finished);
    EXPECT_EQ(moved.result, ActionResult::Failure);
    EXPECT_EQ(moved.touchPoint, As<TouchPoint>(-7));

    VekZuSyncActionData sync;
    sync.action = ActionType::Delete;
    sync.touchPoint = TouchPoint::None;
    sync.status = ActionStatus::Launched;
    sync.result = As<ActionResult>(99);
    VekZuSyncActionData syncCopy;
    syncCopy = sync;
    VekZuSyncActionData syncMoved;
    syncMoved = std::move(syncCopy);
    EXPECT_EQ(syncMoved.action, ActionType::Delete);
    EXPECT_EQ(syncMoved.touchPoint, TouchPoint::None);
    EXPECT_EQ(syncMoved.status, ActionStatus::Launched);
    EXPECT_EQ(syncMoved.result, As<ActionResult>(99));

    VekZuActionData action;
    action.action = ActionType::InviteUser;
    action.touchPoint = TouchPoint::PelixBlade;
    VekZuActionData actionCopy;
    actionCopy = action;
    VekZuActionData actionMoved;
    actionMoved = std::move(actionCopy);
    VekZuActionData& sameAction = actionMoved;
    actionMoved = std::move(sameAction);
    EXPECT_EQ(actionMoved.action, ActionType::InviteUser);
    EXPECT_EQ(actionMoved.touchPoint, TouchPoint::PelixBlade);
}

// Sets an action other than the default, so that the tests can tell whether the action was carried
// along with the url.
VekZuPageRedirectData Redirect(const std::string& url) {
    VekZuPageRedirectData data;
    data.action = ActionType::Redirect;
    data.url = url;
    return data;
}

// A short url fits in the string's own buffer, a long one does not: moving either leaves the
// source's url empty.
struct UrlCase {
    const char* name;
    std::string url;
};

// GoogleTest finds this overload by argument type and uses it in failure messages. It prints the
// size in place of the url, for example "LongUrl (247 bytes)".
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name << " (" << c.url.size() << " bytes)"; }

class VekZuRedirectRecord : public ::testing::TestWithParam<UrlCase> {};

TEST_P(VekZuRedirectRecord, CopyKeepsTheSource) {
    // The source is const, so both the constructor and the assignment below have to accept a
    // record they cannot change.
    const VekZuPageRedirectData source = Redirect(GetParam().url);
    VekZuPageRedirectData constructed(source);
    VekZuPageRedirectData assigned;
    assigned = source;
    EXPECT_EQ(constructed.url, GetParam().url);
    EXPECT_EQ(assigned.url, GetParam().url);
    EXPECT_EQ(assigned.action, ActionType::Redirect);
    EXPECT_EQ(source.url, GetParam().url);
}

TEST_P(VekZuRedirectRecord, MoveEmptiesTheSourceUrl) {
    VekZuPageRedirectData source = Redirect(GetParam().url);
    VekZuPageRedirectData constructed(std::move(source));
    EXPECT_EQ(constructed.url, GetParam().url);
    EXPECT_EQ(constructed.action, ActionType::Redirect);
    // The standard leaves a moved-from string valid but unspecified, so the record promises more
    // here than std::string does.
    EXPECT_EQ(source.url, ""); // NOLINT(bugprone-use-after-move): the moved-from state is the point

    // Starts with a url of its own, which the move has to replace.
    VekZuPageRedirectData assigned = Redirect("previous");
    assigned = std::move(constructed);
    EXPECT_EQ(assigned.url, GetParam().url);
    EXPECT_EQ(constructed.url, ""); // NOLINT(bugprone-use-after-move)
}

TEST_P(VekZuRedirectRecord, SelfAssignmentKeepsTheRecord) {
    VekZuPageRedirectData data = Redirect(GetParam().url);
    VekZuPageRedirectData& same = data;
    data = same;
    EXPECT_EQ(data.url, GetParam().url);
    // Emptying the source after a move would wipe the record here, where source and target are the
    // same object. The url must survive all the same.
    data = std::move(same);
    EXPECT_EQ(data.url, GetParam().url);
    EXPECT_EQ(data.action, ActionType::Redirect);
}

// Runs each of the three tests above twice, with urls of 9 and 247 bytes.
INSTANTIATE_TEST_SUITE_P(Urls, VekZuRedirectRecord,
                         ::testing::Values(UrlCase{"ShortUrl", "https://a"},
                                           UrlCase{"LongUrl", "https://vekzu.example/invitations/accept?token=" +
                                                                  std::string(200, 'x')}),
                         vektest::CaseName());

} // namespace
