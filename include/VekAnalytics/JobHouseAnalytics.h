#pragma once

// The archive manager's events. Every event recorded here carries the tag "archiveManager".

#include "VekAnalytics/Export.h"

#include <string>
#include <vector>

namespace VekAnalytics {
namespace JobHouseAnalytics {

// ---- Commands and status -----------------------------------------------------------------
// The archive manager's commands record what the generic command of the same name in
// VekAnalytics records, with "archiveManager" standing after the caller's tags and before
// "click": tags = the caller's tags (overloads with tags), "archiveManager", "click", the
// category word, then the common tags.

// A command chosen by a button of the archive manager: category word "button".
VEKANALYTICS_API void ButtonAction(const std::string& action);
VEKANALYTICS_API void ButtonAction(const std::string& action, const std::vector<std::string>& tags);
// A command chosen from the archive manager's main menu: category word "main menu".
VEKANALYTICS_API void MainMenuAction(const std::string& action);
VEKANALYTICS_API void MainMenuAction(const std::string& action, const std::vector<std::string>& tags);
// A command chosen from a context menu of the archive manager: category word "context menu".
VEKANALYTICS_API void RightClickAction(const std::string& action);
VEKANALYTICS_API void RightClickAction(const std::string& action, const std::vector<std::string>& tags);
// A command chosen from the archive manager's tool bar: category word "tool bar".
VEKANALYTICS_API void ToolbarAction(const std::string& action);
VEKANALYTICS_API void ToolbarAction(const std::string& action, const std::vector<std::string>& tags);

// The archive manager switched on (status 1) or off (any other value): action
// "ArchiveManagerStatusChange", data "enabled" = status as decimal text, tags
// "archiveManager" and "enabled" or "disabled", no common tags.
VEKANALYTICS_API void JobHouseStatusChange(int status);

} // namespace JobHouseAnalytics
} // namespace VekAnalytics

// The rest of the archive manager's interface: locations, the job list, server migrations.
#include "VekAnalytics/JobHouseLocations.h"
#include "VekAnalytics/JobHouseSearch.h"
#include "VekAnalytics/ServerMigration.h"
