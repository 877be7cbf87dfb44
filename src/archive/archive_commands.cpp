// The archive manager's commands: the generic command events with the archive manager's tag.

#include "VekAnalytics/JobHouseAnalytics.h"
#include "VekAnalytics/VekAnalytics.h"

#include "archive/archive_tag.h"
#include "core/event.h"

namespace VekAnalytics {
namespace JobHouseAnalytics {

namespace {

using TagListCommand = void (*)(const std::string& action, const std::vector<std::string>& tags);

const std::vector<std::string> kNoTags;

// Hands the command over with the caller's tags followed by the archive manager's tag; the
// caller's list is left as it is.
void ArchiveCommand(TagListCommand command, const std::string& action, const std::vector<std::string>& callerTags) {
    if (!VekAnalytics::detail::AnalyticsEnabled()) {
        return;
    }
    std::vector<std::string> tags = callerTags;
    tags.push_back(detail::kArchiveManagerTag);
    command(action, tags);
}

} // namespace

void ButtonAction(const std::string& action) { ArchiveCommand(&VekAnalytics::ButtonAction, action, kNoTags); }
void ButtonAction(const std::string& action, const std::vector<std::string>& tags) {
    ArchiveCommand(&VekAnalytics::ButtonAction, action, tags);
}
void MainMenuAction(const std::string& action) { ArchiveCommand(&VekAnalytics::MainMenuAction, action, kNoTags); }
void MainMenuAction(const std::string& action, const std::vector<std::string>& tags) {
    ArchiveCommand(&VekAnalytics::MainMenuAction, action, tags);
}
void RightClickAction(const std::string& action) { ArchiveCommand(&VekAnalytics::RightClickAction, action, kNoTags); }
void RightClickAction(const std::string& action, const std::vector<std::string>& tags) {
    ArchiveCommand(&VekAnalytics::RightClickAction, action, tags);
}
void ToolbarAction(const std::string& action) { ArchiveCommand(&VekAnalytics::ToolbarAction, action, kNoTags); }
void ToolbarAction(const std::string& action, const std::vector<std::string>& tags) {
    ArchiveCommand(&VekAnalytics::ToolbarAction, action, tags);
}

} // namespace JobHouseAnalytics
} // namespace VekAnalytics
