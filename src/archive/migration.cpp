// Server migration records and events.

#include "VekAnalytics/JobHouseAnalytics.h"

#include "archive/archive_tag.h"
#include "core/enum_text.h"
#include "core/event.h"
#include "core/take.h"

#include <utility>

namespace VekAnalytics {
namespace JobHouseAnalytics {

using VekAnalytics::detail::Take;

ServerMigrationEventData::ServerMigrationEventData() = default;
ServerMigrationEventData::ServerMigrationEventData(const ServerMigrationEventData& other) = default;
ServerMigrationEventData::ServerMigrationEventData(ServerMigrationEventData&& other) noexcept
    : model(Take(other.model)),
      oem(Take(other.oem)),
      codebase(Take(other.codebase)),
      serialNumber(Take(other.serialNumber)),
      productID(Take(other.productID)) {}
ServerMigrationEventData& ServerMigrationEventData::operator=(const ServerMigrationEventData& other) = default;
ServerMigrationEventData& ServerMigrationEventData::operator=(ServerMigrationEventData&& other) noexcept {
    model = Take(other.model);
    oem = Take(other.oem);
    codebase = Take(other.codebase);
    serialNumber = Take(other.serialNumber);
    productID = Take(other.productID);
    return *this;
}
ServerMigrationEventData::~ServerMigrationEventData() = default;

ServerMigrationStartEventData::ServerMigrationStartEventData(const ServerMigrationEventData& base)
    : ServerMigrationEventData(base) {}
ServerMigrationStartEventData::ServerMigrationStartEventData(const ServerMigrationStartEventData& other) = default;
// The base part takes only the base's strings, so other's own fields are still there to move.
ServerMigrationStartEventData::ServerMigrationStartEventData(ServerMigrationStartEventData&& other) noexcept
    : ServerMigrationEventData(std::move(other)),
      serverInternalArchivedJobs(other.serverInternalArchivedJobs),
      serverExternalArchivedJobs(other.serverExternalArchivedJobs),
      migratingToLocation(Take(other.migratingToLocation)),
      totalDataSize(other.totalDataSize) {}
ServerMigrationStartEventData& ServerMigrationStartEventData::operator=(const ServerMigrationStartEventData& other) =
    default;
ServerMigrationStartEventData& ServerMigrationStartEventData::operator=(
    ServerMigrationStartEventData&& other) noexcept {
    ServerMigrationEventData::operator=(std::move(other));
    serverInternalArchivedJobs = other.serverInternalArchivedJobs;
    serverExternalArchivedJobs = other.serverExternalArchivedJobs;
    migratingToLocation = Take(other.migratingToLocation);
    totalDataSize = other.totalDataSize;
    return *this;
}
ServerMigrationStartEventData::~ServerMigrationStartEventData() = default;

ServerMigrationEndEventData::ServerMigrationEndEventData(const ServerMigrationEventData& base)
    : ServerMigrationEventData(base) {}
ServerMigrationEndEventData::ServerMigrationEndEventData(const ServerMigrationEndEventData& other) = default;
ServerMigrationEndEventData::ServerMigrationEndEventData(ServerMigrationEndEventData&& other) noexcept
    : ServerMigrationEventData(std::move(other)),
      internalSuccessCount(other.internalSuccessCount),
      internalFailedCount(other.internalFailedCount),
      externalSuccessCount(other.externalSuccessCount),
      externalFailedCount(other.externalFailedCount),
      status(other.status),
      archiveLocation(Take(other.archiveLocation)),
      totalDataSize(other.totalDataSize),
      migrationDurationInMilliseconds(other.migrationDurationInMilliseconds) {}
ServerMigrationEndEventData& ServerMigrationEndEventData::operator=(const ServerMigrationEndEventData& other) = default;
ServerMigrationEndEventData& ServerMigrationEndEventData::operator=(ServerMigrationEndEventData&& other) noexcept {
    ServerMigrationEventData::operator=(std::move(other));
    internalSuccessCount = other.internalSuccessCount;
    internalFailedCount = other.internalFailedCount;
    externalSuccessCount = other.externalSuccessCount;
    externalFailedCount = other.externalFailedCount;
    status = other.status;
    archiveLocation = Take(other.archiveLocation);
    totalDataSize = other.totalDataSize;
    migrationDurationInMilliseconds = other.migrationDurationInMilliseconds;
    return *this;
}
ServerMigrationEndEventData::~ServerMigrationEndEventData() = default;

namespace detail {

namespace {

// The action name is what tells a start from an end event, as both carry the same single tag.
const std::string kActionStart = "ServerMigrationStartEvent";
const std::string kActionEnd = "ServerMigrationEndEvent";

using VekAnalytics::detail::ActionDataTags;
using VekAnalytics::detail::EnumText;
using VekAnalytics::detail::TextOf;

// Words of ServerMigrationStatus; any other value is "unknown".
constexpr EnumText<ServerMigrationStatus> kServerMigrationStatusTexts[] = {
    {MigrationSuccess, "success"},
    {MigrationCancelled, "cancelled"},
    {MigrationErrored, "errored"},
    {MigrationServerDisconnected, "server_disconnected"},
};
// Lower case like the other status words, unlike the "Unknown" of the cloud connection's events.
const char* const kUnknownStatusText = "unknown";

// The server's identification, the entries that start and end events share.
std::map<std::string, std::string> IdentificationEntries(const ServerMigrationEventData& server) {
    // Returns a new map on each call, so the callers can add their own entries to it. They add
    // with operator[], which overwrites an existing key; an event's own keys must therefore differ
    // from these five.
    return {{"model", server.model},
            {"oem", server.oem},
            {"codebase", server.codebase},
            {"serialNumber", server.serialNumber},
            {"productID", server.productID}};
}

} // namespace

class ServerMigrationStartEventAnalyticsData : public IAnalyticsObject {
public:
    // Copies the whole record, so later changes by the client to its own record don't reach this
    // event.
    explicit ServerMigrationStartEventAnalyticsData(const ServerMigrationStartEventData& data)
        : eventData(data), tags{kArchiveManagerTag} {}

    AnalyticsObjectData GetData() override {
        // The record is passed as its base by reference, which gives the shared entries without
        // slicing a copy. The four entries added below bring the map to nine, and std::map keeps
        // them sorted by key whatever the order of these lines: "codebase" comes first and
        // "totalDataSize" last.
        std::map<std::string, std::string> entries = IdentificationEntries(eventData);
        entries["serverInternalArchivedJobs"] = std::to_string(eventData.serverInternalArchivedJobs);
        entries["serverExternalArchivedJobs"] = std::to_string(eventData.serverExternalArchivedJobs);
        entries["migratingToLocation"] = eventData.migratingToLocation;
        entries["totalDataSize"] = std::to_string(eventData.totalDataSize);
        return ActionDataTags(kActionStart, entries, tags);
    }

    ServerMigrationStartEventData eventData;
    std::vector<std::string> tags;
};

class ServerMigrationEndEventAnalyticsData : public IAnalyticsObject {
public:
    explicit ServerMigrationEndEventAnalyticsData(const ServerMigrationEndEventData& data)
        : eventData(data), tags{kArchiveManagerTag} {}

    // Adds eight entries to the five shared ones, thirteen in all. The counts of internal and
    // external jobs stay separate, and no sum or consistency check is made between them.
    AnalyticsObjectData GetData() override {
        std::map<std::string, std::string> entries = IdentificationEntries(eventData);
        entries["internalSuccessCount"] = std::to_string(eventData.internalSuccessCount);
        entries["internalFailedCount"] = std::to_string(eventData.internalFailedCount);
        entries["externalSuccessCount"] = std::to_string(eventData.externalSuccessCount);
        entries["externalFailedCount"] = std::to_string(eventData.externalFailedCount);
        // The status is written as a word, not a number: MigrationCancelled gives "cancelled", and
        // a value without a row in the table gives "unknown" instead of dropping the entry.
        entries["status"] = TextOf(kServerMigrationStatusTexts, eventData.status, kUnknownStatusText);
        entries["archiveLocation"] = eventData.archiveLocation;
        entries["totalDataSize"] = std::to_string(eventData.totalDataSize);
        entries["migrationDurationInMilliseconds"] = std::to_string(eventData.migrationDurationInMilliseconds);
        return ActionDataTags(kActionEnd, entries, tags);
    }

    // Held as the full end record, not as the base, because GetData needs the outcome fields too.
    ServerMigrationEndEventData eventData;
    std::vector<std::string> tags;
};

} // namespace detail

// The record goes in whole, and the event class named as template argument decides the action and
// the entries.
void ServerMigrationStartEvent(const ServerMigrationStartEventData& data) {
    VekAnalytics::detail::RecordEvent<detail::ServerMigrationStartEventAnalyticsData>(data);
}

// Nothing here links this event to an earlier start event; what they have in common is the
// identification the client put into both records.
void ServerMigrationEndEvent(const ServerMigrationEndEventData& data) {
    VekAnalytics::detail::RecordEvent<detail::ServerMigrationEndEventAnalyticsData>(data);
}

} // namespace JobHouseAnalytics
} // namespace VekAnalytics
