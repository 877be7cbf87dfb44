// The session's archive manager commands and status changes.

#include "session_events.h"

#include "VekAnalytics/JobHouseAnalytics.h"

#include <string>
#include <vector>

namespace {

// Each command is called without and with a tag, and both calls are expected under the command's
// own name, which is why the counts go up by 2.
void RecordArchiveCommandEvents(int thread, int round, session::ActionCounts& expected) {
    using namespace VekAnalytics::JobHouseAnalytics;
    const std::vector<std::string> tags = {"thread" + std::to_string(thread)};

    ButtonAction("Archive Now");
    ButtonAction("Archive Now", tags);
    expected["Archive Now"] += 2;
    MainMenuAction("Open Archive");
    MainMenuAction("Open Archive", tags);
    expected["Open Archive"] += 2;
    RightClickAction("Restore Job");
    RightClickAction("Restore Job", tags);
    expected["Restore Job"] += 2;
    ToolbarAction("Refresh Archive");
    ToolbarAction("Refresh Archive", tags);
    expected["Refresh Archive"] += 2;

    // Rounds 0, 1, 2 and 3 pass the statuses 0, 1, 2 and 0; the expected action stays the same
    // whichever is passed.
    JobHouseStatusChange(round % 3);
    ++expected["ArchiveManagerStatusChange"];
}

} // namespace

SESSION_RECORDER("archive_commands", RecordArchiveCommandEvents);
