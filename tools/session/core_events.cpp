// One round of every generic user-interface event.

#include "session_events.h"

#include "VekAnalytics/VekAnalytics.h"

#include <string>
#include <vector>

namespace {

// Makes fifteen calls with fifteen different action names, so each name is expected once a round.
void RecordCore(int thread, int round, session::ActionCounts& expected) {
    const std::string threadTag = "thread " + std::to_string(thread);
    const std::string roundText = std::to_string(round);
    // Drives the two check boxes in opposite directions: an even round sends AutoRefresh true and
    // ShowHidden false, an odd round the reverse.
    const bool even = round % 2 == 0;
    const std::vector<std::string> views = {"Jobs", "Servers", "Archive"};
    const std::vector<std::string> sortKeys = {"Name", "Date", "Size"};

    VekAnalytics::ButtonAction("Print");
    VekAnalytics::ButtonAction("Reprint", {threadTag});
    VekAnalytics::KeyboardShortcutAction("Copy");
    VekAnalytics::MainMenuAction("Open");
    VekAnalytics::MainMenuAction("Export", {threadTag, "round " + roundText});
    VekAnalytics::RightClickAction("Delete");
    VekAnalytics::RightClickAction("Hold", {threadTag});
    VekAnalytics::ToolbarAction("Refresh");
    VekAnalytics::ToolbarAction("Release", {});
    // The remainder picks one of three names, as it does for the sort key below: round 4 selects
    // "Servers" and sorts by "Date".
    VekAnalytics::SelectViewAction(views[static_cast<std::size_t>(round) % views.size()]);
    VekAnalytics::CheckBoxAction("AutoRefresh", even);
    VekAnalytics::CheckBoxAction("ShowHidden", !even, {threadTag});
    VekAnalytics::ChoiceBoxAction("SortBy", sortKeys[static_cast<std::size_t>(round) % sortKeys.size()]);
    VekAnalytics::ChoiceBoxAction("GroupBy", roundText, {threadTag});
    VekAnalytics::SendAnalyticsData("SessionRound", {{"thread", std::to_string(thread)}, {"round", roundText}},
                                    {"session"});

    // One name for each call above, so a call added there needs its name here. A view is counted
    // as "selectView" whichever view was chosen, and check boxes and choice boxes go by their own
    // name, not by the value sent.
    for (const char* action : {"Print", "Reprint", "Copy", "Open", "Export", "Delete", "Hold", "Refresh", "Release",
                               "selectView", "AutoRefresh", "ShowHidden", "SortBy", "GroupBy", "SessionRound"}) {
        expected[action]++;
    }
}

} // namespace

SESSION_RECORDER("core", RecordCore);
