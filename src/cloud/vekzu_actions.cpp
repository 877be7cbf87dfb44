// The cloud connection's steps: their records, the words of their enumerations and their events.

#include "VekAnalytics/VekZuAnalytics.h"

#include "core/enum_text.h"
#include "core/event.h"
#include "core/take.h"

namespace VekAnalytics {
namespace VekZuAnalytics {

namespace {

using VekAnalytics::detail::EnumText;
using VekAnalytics::detail::TextOf;

// The fallback for all four tables below, and the same word as their rows for Unknown, so an
// explicit Unknown and an unlisted value can't be told apart in the event.
const char* const kUnknown = "Unknown";

// The words are separate from the enumerators: renaming an enumerator leaves the recorded word
// alone, while editing the word changes the recorded data. A new enumerator needs a row here, or
// its steps are recorded as "Unknown".
constexpr EnumText<ActionType> kActionTypeTexts[] = {
    {ActionType::Unknown, "Unknown"},
    {ActionType::SignIn, "SignIn"},
    {ActionType::SignUp, "SignUp"},
    {ActionType::SignOut, "SignOut"},
    {ActionType::Backup, "Backup"},
    {ActionType::BackupClientLAC, "BackupClientLAC"},
    {ActionType::BackupServerLAC, "BackupServerLAC"},
    {ActionType::BackupTandrelLAC, "BackupTandrelLAC"},
    {ActionType::Restore, "Restore"},
    {ActionType::Publish, "Publish"},
    {ActionType::InviteUser, "InviteUser"},
    {ActionType::Delete, "Delete"},
    {ActionType::Redirect, "Redirect"},
    {ActionType::ZuOnboarding, "ZuOnboarding"},
    {ActionType::PelixAccountSettings, "PelixAccountSettings"},
    {ActionType::BackupHF, "BackupHF"},
    {ActionType::RestoreHF, "RestoreHF"},
};

// Used for the account and sync records, the two that have a status.
constexpr EnumText<ActionStatus> kActionStatusTexts[] = {
    {ActionStatus::Unknown, "Unknown"},
    {ActionStatus::Started, "Started"},
    {ActionStatus::Finished, "Finished"},
    {ActionStatus::Launched, "Launched"},
};

// A step that has just started can leave its result at Unknown; the entry is then still written,
// with the word "Unknown".
constexpr EnumText<ActionResult> kActionResultTexts[] = {
    {ActionResult::Unknown, "Unknown"},
    {ActionResult::Success, "Success"},
    {ActionResult::Failure, "Failure"},
};

// TouchPoint::None has no word: it leaves the entry out (see AppendTouchPoint).
constexpr EnumText<TouchPoint> kTouchPointTexts[] = {
    {TouchPoint::Unknown, "Unknown"},
    {TouchPoint::PelixBlade, "PelixBlade"},
    {TouchPoint::Notification, "Notification"},
    {TouchPoint::AfterLoginPrompt, "AfterLoginPrompt"},
    {TouchPoint::AfterPublishPrompt, "AfterPublishPrompt"},
    {TouchPoint::WorkspaceSettings, "WorkspaceSettings"},
    {TouchPoint::AccountSettings, "AccountSettings"},
    {TouchPoint::ServerMenu, "ServerMenu"},
};

// The sole tag of these events, given to every record type by ActionAnalyticsData.
const std::string kTagVekZuConnection = "vekzuconnection";
const std::string kKeyStatus = "status";
const std::string kKeyResult = "result";
const std::string kKeyTouchPoint = "touchPoint";
const std::string kKeyUrl = "url";

using Entries = std::map<std::string, std::string>;

// None has to be tested before the lookup: having no row in the table, it would otherwise come out
// as "Unknown". ServerMenu adds "ServerMenu", an unlisted value such as 42 adds "Unknown", and
// None leaves the map as it was.
void AppendTouchPoint(Entries& entries, TouchPoint touchPoint) {
    if (touchPoint != TouchPoint::None) {
        entries[kKeyTouchPoint] = TextOf(kTouchPointTexts, touchPoint, kUnknown);
    }
}

// Shared by the account and sync records, whose fields differ in order but not in meaning for the
// event. Started, Unknown and None give two entries, "result" = "Unknown" and "status" =
// "Started"; the map sorts them by key, not by the order written here.
Entries StepEntries(ActionStatus status, ActionResult result, TouchPoint touchPoint) {
    Entries entries;
    entries[kKeyStatus] = TextOf(kActionStatusTexts, status, kUnknown);
    entries[kKeyResult] = TextOf(kActionResultTexts, result, kUnknown);
    AppendTouchPoint(entries, touchPoint);
    return entries;
}

// The entries under "data" of each record's event.
Entries DataEntries(const VekZuAccountActionData& record) {
    return StepEntries(record.status, record.result, record.touchPoint);
}
// Chosen by the record's type when ActionAnalyticsData is instantiated. An overload for a new
// record must stand above that template, because argument-dependent lookup doesn't look into this
// unnamed namespace.
Entries DataEntries(const VekZuSyncActionData& record) {
    return StepEntries(record.status, record.result, record.touchPoint);
}
// With TouchPoint::None the returned map is empty.
Entries DataEntries(const VekZuActionData& record) {
    Entries entries;
    AppendTouchPoint(entries, record.touchPoint);
    return entries;
}
// The url is the one entry here; a redirect has no status, result or touch point.
Entries DataEntries(const VekZuPageRedirectData& record) { return Entries{{kKeyUrl, record.url}}; }

} // namespace

namespace detail {

using namespace VekAnalytics::detail;

// One event per record: "action", then "data" (written also when it has no entries), then the
// tags.
template <class Record>
class ActionAnalyticsData : public IAnalyticsObject {
public:
    // Keeps its own copy of the record, so the event doesn't depend on the client's object after
    // construction.
    explicit ActionAnalyticsData(const Record& clientRecord) : record(clientRecord), tags{kTagVekZuConnection} {}

    AnalyticsObjectData GetData() override {
        // Works for a record type that has an action field and a DataEntries overload; a type
        // lacking either fails to compile.
        return ActionDataTags(TextOf(kActionTypeTexts, record.action, kUnknown), DataEntries(record), tags);
    }

    Record record;
    std::vector<std::string> tags;
};

using VekZuAccountActionAnalyticsData = ActionAnalyticsData<VekZuAccountActionData>;
using VekZuSyncActionAnalyticsData = ActionAnalyticsData<VekZuSyncActionData>;
using VekZuActionAnalyticsData = ActionAnalyticsData<VekZuActionData>;
using VekZuPageRedirectAnalyticstData = ActionAnalyticsData<VekZuPageRedirectData>;

} // namespace detail

VekZuAccountActionData::VekZuAccountActionData()
    : action(ActionType::Unknown),
      status(ActionStatus::Unknown),
      result(ActionResult::Unknown),
      touchPoint(TouchPoint::Unknown) {}
VekZuAccountActionData::VekZuAccountActionData(const VekZuAccountActionData& other) = default;
VekZuAccountActionData::VekZuAccountActionData(VekZuAccountActionData&& other) noexcept = default;
VekZuAccountActionData& VekZuAccountActionData::operator=(const VekZuAccountActionData& other) = default;
VekZuAccountActionData& VekZuAccountActionData::operator=(VekZuAccountActionData&& other) noexcept = default;
VekZuAccountActionData::~VekZuAccountActionData() = default;

VekZuSyncActionData::VekZuSyncActionData()
    : action(ActionType::Unknown),
      touchPoint(TouchPoint::Unknown),
      status(ActionStatus::Unknown),
      result(ActionResult::Unknown) {}
VekZuSyncActionData::VekZuSyncActionData(const VekZuSyncActionData& other) = default;
VekZuSyncActionData::VekZuSyncActionData(VekZuSyncActionData&& other) noexcept = default;
VekZuSyncActionData& VekZuSyncActionData::operator=(const VekZuSyncActionData& other) = default;
VekZuSyncActionData& VekZuSyncActionData::operator=(VekZuSyncActionData&& other) noexcept = default;
VekZuSyncActionData::~VekZuSyncActionData() = default;

// Touch point starts at Unknown, not None, so a record left at its defaults still writes a
// "touchPoint" entry.
VekZuActionData::VekZuActionData() : action(ActionType::Unknown), touchPoint(TouchPoint::Unknown) {}
VekZuActionData::VekZuActionData(const VekZuActionData& other) = default;
VekZuActionData::VekZuActionData(VekZuActionData&& other) noexcept = default;
VekZuActionData& VekZuActionData::operator=(const VekZuActionData& other) = default;
VekZuActionData& VekZuActionData::operator=(VekZuActionData&& other) noexcept = default;
VekZuActionData::~VekZuActionData() = default;

// Only action needs a value, as std::string starts out empty by itself.
VekZuPageRedirectData::VekZuPageRedirectData() : action(ActionType::Unknown) {}
VekZuPageRedirectData::VekZuPageRedirectData(const VekZuPageRedirectData& other) = default;
// Not defaulted like the other records' moves: the standard doesn't promise that a moved-from
// std::string is empty, and the header does promise an empty url.
VekZuPageRedirectData::VekZuPageRedirectData(VekZuPageRedirectData&& other) noexcept
    : action(other.action), url(VekAnalytics::detail::Take(other.url)) {}
VekZuPageRedirectData& VekZuPageRedirectData::operator=(const VekZuPageRedirectData& other) = default;
VekZuPageRedirectData& VekZuPageRedirectData::operator=(VekZuPageRedirectData&& other) noexcept {
    action = other.action;
    // When other is this same record, Take hands the text out first and the assignment puts it
    // back, so no identity test is needed.
    url = VekAnalytics::detail::Take(other.url);
    return *this;
}
VekZuPageRedirectData::~VekZuPageRedirectData() = default;

// The overload is picked by the record's type, and the alias then names the matching event class.
// The bare detail is VekZuAnalytics::detail, hence the full name for RecordEvent.
void SendActionData(const VekZuAccountActionData& data) {
    VekAnalytics::detail::RecordEvent<detail::VekZuAccountActionAnalyticsData>(data);
}
// Account and sync steps with equal values produce equal events; the record type itself isn't
// recorded.
void SendActionData(const VekZuSyncActionData& data) {
    VekAnalytics::detail::RecordEvent<detail::VekZuSyncActionAnalyticsData>(data);
}
void SendActionData(const VekZuActionData& data) {
    VekAnalytics::detail::RecordEvent<detail::VekZuActionAnalyticsData>(data);
}
// The action is taken from the record here too: it isn't set to Redirect, so a client that fills
// in just the url gets the action "Unknown".
void SendActionData(const VekZuPageRedirectData& data) {
    VekAnalytics::detail::RecordEvent<detail::VekZuPageRedirectAnalyticstData>(data);
}

} // namespace VekZuAnalytics
} // namespace VekAnalytics
