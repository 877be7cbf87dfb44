// The session's workspace events: views, filters, inline edits, the launch pad, job groups and
// single sign-on.

#include "session_events.h"

#include "VekAnalytics/JobGroupAnalytics.h"
#include "VekAnalytics/SSOAnalytics.h"
#include "VekAnalytics/WorkspaceAnalytics.h"

#include <string>
#include <vector>

namespace {

// Each library call is paired with one increment under its action, so a call added here needs its
// own count. The counts add to what the map already holds, and a new key starts at zero.
void RecordWorkspaceEvents(int thread, int round, session::ActionCounts& expected) {
    const std::string tag = "workspace" + std::to_string(thread);

    VekAnalytics::CustomViewsTrackingAction(tag, std::to_string(round));
    ++expected["views tracking"];
    // Rounds 0, 1 and 2 pass zero, one and two names, then the cycle repeats; round must not be
    // negative, as the cast would make a huge size.
    VekAnalytics::FilterUsageAction(tag, std::vector<std::string>(static_cast<std::size_t>(round % 3), "name"));
    ++expected["filters"];
    VekAnalytics::ViewsUsagesAction(tag, {"status", "queue", std::to_string(round)});
    ++expected["views"];
    VekAnalytics::InlineEditingAction(tag);
    ++expected["inline edit"];
    VekAnalytics::LaunchPadAction(static_cast<VekAnalytics::LaunchPadActionType>(round % 4), tag);
    ++expected["launchPad"];

    using namespace VekAnalytics::JobGroupAnalytics;
    JobGroupCreateAction(static_cast<JobGroupType>(round % 4), static_cast<JobGroupCreateResult>(thread % 4),
                         JobGroupCreateData{round, -thread});
    ++expected["Job Group Create"];
    JobGroupUpdateAction(GroupTypePdf, CreateResultSuccess, JobGroupUpdateData{thread, round});
    ++expected["Job Group Update"];

    using namespace VekAnalytics::SSOAnalytics;
    SSOLoginLaunchAction(static_cast<SSOLoginWindow>(round % 3));
    ++expected["LoginLaunch"];
    // Adding thread lets threads differ within a round: in round 5, thread 0 passes 5 and thread 1
    // passes 0.
    SSOLoginResult(static_cast<SSOLoginProcessResult>((thread + round) % 6));
    ++expected["LoginProcessResult"];
}

} // namespace

// Registration happens while this static is initialised, so no other code has to name the
// function.
SESSION_RECORDER("workspace", RecordWorkspaceEvents);
