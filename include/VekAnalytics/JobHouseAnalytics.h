#pragma once

// The archive manager's events. Every event recorded here carries the tag "archiveManager".

#include "VekAnalytics/Export.h"

#include <cstdint>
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

// ---- Archive locations ------------------------------------------------------------------
// Archive locations added, removed, selected and updated. These events carry the archive
// manager's own tags only, never the common tags.

// Records a location added: action "AddLocationAction", "data" with "path", "prettyName" and
// "totalLocationCount" (decimal text, negative values included), tags ["archiveManager"].
VEKANALYTICS_API void LocationAdded(const std::string& path, const std::string& prettyName, int totalLocationCount);
// Records a location removed: action "RemoveLocationAction", "data" with "path" and
// "totalLocationCount" (decimal text), tags ["archiveManager"].
VEKANALYTICS_API void LocationRemoved(const std::string& path, int totalLocationCount);
// Records a location chosen: action "SelectLocationAction", "data" with "path", tags
// ["archiveManager", "choicebox", "click"].
VEKANALYTICS_API void LocationSelected(const std::string& path);
// Records a location changed: action "UpdateLocationAction", "data" with "path" and
// "prettyName", tags ["archiveManager"].
VEKANALYTICS_API void LocationUpdated(const std::string& path, const std::string& prettyName);

// ---- The job list: searches, paging, job counts -----------------------------------------
// Job searches run and cleared, paging through the job list, and job counts per archive
// location. These events carry the archive manager's own tags only, never the common tags.

// Records a job search: action "SearchJobAction", "data" with "kind" "search" and
// "queryString", tags ["archiveManager"].
VEKANALYTICS_API void JobHouseSearchJobAction(const std::string& queryString);
// Records a search cleared: as JobHouseSearchJobAction, with "kind" "clear".
VEKANALYTICS_API void JobHouseClearSearchAction(const std::string& queryString);
// Records paging through the job list: action "JobsPageNavigationAction", "data" with
// "buttonType" and "panelLocation", tags ["archiveManager", buttonType] (buttonType may be empty).
VEKANALYTICS_API void JobHousePageNavigated(const std::string& panelLocation, const std::string& buttonType);
// Records how many jobs a location holds: action "LocationJobCount", "data" with "count" (signed
// 32-bit decimal text, negative values included) and "location", tags ["archiveManager"].
VEKANALYTICS_API void JobHouseLocationJobCount(const std::string& location, Long32 count);

// ---- Server migrations ------------------------------------------------------------------
// The start and the end of a migration of a server's archived jobs to an archive location. The
// client fills the server's identification, builds a start or end record from it and hands that
// over. These events carry the archive manager's own tag only, never the common tags.

// How a migration ended; recorded under "status" as "success", "cancelled", "errored",
// "server_disconnected", or "unknown" for any other value.
enum ServerMigrationStatus : std::int32_t {
    MigrationSuccess = 0,
    MigrationCancelled = 1,
    MigrationErrored = 2,
    MigrationServerDisconnected = 3,
};

// The identification of the migrated server. Moving leaves the source's strings empty.
class VEKANALYTICS_API ServerMigrationEventData {
public:
    std::string model;
    std::string oem;
    std::string codebase;
    std::string serialNumber;
    std::string productID;

    ServerMigrationEventData();
    ServerMigrationEventData(const ServerMigrationEventData& other);
    ServerMigrationEventData(ServerMigrationEventData&& other) noexcept;
    ServerMigrationEventData& operator=(const ServerMigrationEventData& other);
    ServerMigrationEventData& operator=(ServerMigrationEventData&& other) noexcept;
    ~ServerMigrationEventData();
};

// The start of a migration. Moving leaves the source's numbers and empties its strings.
class VEKANALYTICS_API ServerMigrationStartEventData : public ServerMigrationEventData {
public:
    int serverInternalArchivedJobs = 0;
    int serverExternalArchivedJobs = 0;
    std::string migratingToLocation;
    std::int64_t totalDataSize = 0;

    // The server's identification from base; every other field at its default.
    ServerMigrationStartEventData(const ServerMigrationEventData& base);
    ServerMigrationStartEventData(const ServerMigrationStartEventData& other);
    ServerMigrationStartEventData(ServerMigrationStartEventData&& other) noexcept;
    ServerMigrationStartEventData& operator=(const ServerMigrationStartEventData& other);
    ServerMigrationStartEventData& operator=(ServerMigrationStartEventData&& other) noexcept;
    ~ServerMigrationStartEventData();
};

// The end of a migration. A status never set records "errored". Moving leaves the source's
// numbers and status and empties its strings.
class VEKANALYTICS_API ServerMigrationEndEventData : public ServerMigrationEventData {
public:
    int internalSuccessCount = 0;
    int internalFailedCount = 0;
    int externalSuccessCount = 0;
    int externalFailedCount = 0;
    ServerMigrationStatus status = MigrationErrored;
    std::string archiveLocation;
    std::int64_t totalDataSize = 0;
    std::int64_t migrationDurationInMilliseconds = 0;

    // The server's identification from base; every other field at its default.
    ServerMigrationEndEventData(const ServerMigrationEventData& base);
    ServerMigrationEndEventData(const ServerMigrationEndEventData& other);
    ServerMigrationEndEventData(ServerMigrationEndEventData&& other) noexcept;
    ServerMigrationEndEventData& operator=(const ServerMigrationEndEventData& other);
    ServerMigrationEndEventData& operator=(ServerMigrationEndEventData&& other) noexcept;
    ~ServerMigrationEndEventData();
};

// Records the start of a migration: action "ServerMigrationStartEvent", "data" holding every
// field of data under its name as text (numbers in decimal, in key order), tags
// ["archiveManager"]. data is copied and left unchanged.
VEKANALYTICS_API void ServerMigrationStartEvent(const ServerMigrationStartEventData& data);
// Records the end of a migration: action "ServerMigrationEndEvent", "data" as for the start, with
// "status" as its word, tags ["archiveManager"]. data is copied and left unchanged.
VEKANALYTICS_API void ServerMigrationEndEvent(const ServerMigrationEndEventData& data);

} // namespace JobHouseAnalytics
} // namespace VekAnalytics
