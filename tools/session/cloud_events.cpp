// The session's cloud connection steps: one of each record per round.

#include "session_events.h"

#include "VekAnalytics/VekZuAnalytics.h"

#include <string>

namespace {

using namespace VekAnalytics::VekZuAnalytics;

// Pairs the action passed to the library with the name its event is counted under.
struct Step {
    ActionType action;
    const char* word;
};

// 17 has no word of its own.
const Step kSteps[] = {
    {ActionType::SignIn, "SignIn"},   {ActionType::Backup, "Backup"},   {ActionType::Restore, "Restore"},
    {ActionType::Publish, "Publish"}, {ActionType::BackupHF, "BackupHF"}, {static_cast<ActionType>(17), "Unknown"},
};

// The remainder makes every index valid: with six entries, index 7 gives entry 1, Backup.
const Step& StepOf(unsigned int index) { return kSteps[index % (sizeof(kSteps) / sizeof(kSteps[0]))]; }

void RecordCloudEvents(int thread, int round, session::ActionCounts& expected) {
    // Adding the thread makes threads in the same round start at different steps. Thread 2 in
    // round 3 has index 5, the entry counted as "Unknown".
    const unsigned int index = static_cast<unsigned int>(thread) + static_cast<unsigned int>(round);

    VekZuAccountActionData account;
    account.action = StepOf(index).action;
    account.status = static_cast<ActionStatus>(round % 5);
    account.result = static_cast<ActionResult>(thread % 4);
    account.touchPoint = static_cast<TouchPoint>(index % 10);
    SendActionData(account);
    ++expected[StepOf(index).word];

    VekZuSyncActionData sync;
    // One step ahead of the account record, so the two differ within a round; at index 5 the
    // account takes the last entry and this one wraps round to SignIn. The count below must use
    // the same index + 1.
    sync.action = StepOf(index + 1).action;
    sync.touchPoint = TouchPoint::WorkspaceSettings;
    sync.status = ActionStatus::Finished;
    sync.result = ActionResult::Success;
    SendActionData(sync);
    ++expected[StepOf(index + 1).word];

    VekZuActionData action;
    action.action = ActionType::ZuOnboarding;
    // Runs from 0 to 8, while the account record's touch point runs from 0 to 9.
    action.touchPoint = static_cast<TouchPoint>(index % 9);
    SendActionData(action);
    ++expected["ZuOnboarding"];

    VekZuPageRedirectData redirect;
    redirect.action = ActionType::Redirect;
    redirect.url = "https://vekzu.example/page/" + std::to_string(thread) + "/" + std::to_string(round);
    SendActionData(redirect);
    ++expected["Redirect"];
}

} // namespace

SESSION_RECORDER("cloud", RecordCloudEvents);
