#pragma once

// The steps of the client's connection to the VekZu cloud service: sign-in, backup, restore,
// publish, invitations, account settings, page redirects and sync. The client fills one of the
// four records and hands it to the matching SendActionData overload.

#include "VekAnalytics/Export.h"

#include <cstdint>
#include <string>

namespace VekAnalytics {
namespace VekZuAnalytics {

// Each enumeration is recorded as the word of its enumerator; any other value, negative ones
// included, is recorded as "Unknown".

// Recorded under "action".
enum class ActionType : std::int32_t {
    Unknown = 0,
    SignIn = 1,
    SignUp = 2,
    SignOut = 3,
    Backup = 4,
    BackupClientLAC = 5,
    BackupServerLAC = 6,
    BackupTandrelLAC = 7,
    Restore = 8,
    Publish = 9,
    InviteUser = 10,
    Delete = 11,
    Redirect = 12,
    ZuOnboarding = 13,
    PelixAccountSettings = 14,
    BackupHF = 15,
    RestoreHF = 16,
};

// Recorded under "status".
enum class ActionStatus : std::int32_t {
    Unknown = 0,
    Started = 1,
    Finished = 2,
    Launched = 3,
};

// Recorded under "result".
enum class ActionResult : std::int32_t {
    Unknown = 0,
    Success = 1,
    Failure = 2,
};

// Where in the client the step started, recorded under "touchPoint". None records no
// "touchPoint" entry at all.
enum class TouchPoint : std::int32_t {
    Unknown = 0,
    PelixBlade = 1,
    Notification = 2,
    AfterLoginPrompt = 3,
    AfterPublishPrompt = 4,
    WorkspaceSettings = 5,
    AccountSettings = 6,
    ServerMenu = 7,
    None = 8,
};

// A step of signing in or out, backing up, restoring or publishing. Default: every field 0.
struct VEKANALYTICS_API VekZuAccountActionData {
    ActionType action;
    ActionStatus status;
    ActionResult result;
    TouchPoint touchPoint;

    VekZuAccountActionData();
    VekZuAccountActionData(const VekZuAccountActionData& other);
    VekZuAccountActionData(VekZuAccountActionData&& other) noexcept;
    VekZuAccountActionData& operator=(const VekZuAccountActionData& other);
    VekZuAccountActionData& operator=(VekZuAccountActionData&& other) noexcept;
    ~VekZuAccountActionData();
};

// A step of a sync. Default: every field 0.
struct VEKANALYTICS_API VekZuSyncActionData {
    ActionType action;
    TouchPoint touchPoint;
    ActionStatus status;
    ActionResult result;

    VekZuSyncActionData();
    VekZuSyncActionData(const VekZuSyncActionData& other);
    VekZuSyncActionData(VekZuSyncActionData&& other) noexcept;
    VekZuSyncActionData& operator=(const VekZuSyncActionData& other);
    VekZuSyncActionData& operator=(VekZuSyncActionData&& other) noexcept;
    ~VekZuSyncActionData();
};

// A step that has neither status nor result. Default: every field 0.
struct VEKANALYTICS_API VekZuActionData {
    ActionType action;
    TouchPoint touchPoint;

    VekZuActionData();
    VekZuActionData(const VekZuActionData& other);
    VekZuActionData(VekZuActionData&& other) noexcept;
    VekZuActionData& operator=(const VekZuActionData& other);
    VekZuActionData& operator=(VekZuActionData&& other) noexcept;
    ~VekZuActionData();
};

// A redirect to a page of the service. Default: action 0 and an empty url.
struct VEKANALYTICS_API VekZuPageRedirectData {
    ActionType action;
    std::string url;

    VekZuPageRedirectData();
    VekZuPageRedirectData(const VekZuPageRedirectData& other);
    // Leaves other's url empty.
    VekZuPageRedirectData(VekZuPageRedirectData&& other) noexcept;
    VekZuPageRedirectData& operator=(const VekZuPageRedirectData& other);
    // Leaves other's url empty, unless other is this record, which is then left unchanged.
    VekZuPageRedirectData& operator=(VekZuPageRedirectData&& other) noexcept;
    ~VekZuPageRedirectData();
};

// Each records one event, tagged "vekzuconnection" alone (no common tags): "action" the
// action's word, then "data". Account and sync steps: "result", "status" and "touchPoint".
VEKANALYTICS_API void SendActionData(const VekZuAccountActionData& data);
VEKANALYTICS_API void SendActionData(const VekZuSyncActionData& data);
// "data" holds "touchPoint" only, and no entry at all when it is TouchPoint::None.
VEKANALYTICS_API void SendActionData(const VekZuActionData& data);
// "data" holds "url", unchanged and also when empty.
VEKANALYTICS_API void SendActionData(const VekZuPageRedirectData& data);

} // namespace VekZuAnalytics
} // namespace VekAnalytics
