#pragma once

// Archive manager: the start and the end of a migration of a server's archived jobs to an archive
// location. The client fills the server's identification, builds a start or end record from it
// and hands that over. These events carry the archive manager's own tag only, never the common
// tags.

#include "VekAnalytics/Export.h"

#include <cstdint>
#include <string>

namespace VekAnalytics {
namespace JobHouseAnalytics {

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
