// Session recorder: the archive manager's locations, job list and server migrations.

#include "session_events.h"

#include "VekAnalytics/JobHouseAnalytics.h"

#include <cstdint>
#include <string>

namespace {

namespace JobHouse = VekAnalytics::JobHouseAnalytics;

void RecordArchive(int thread, int round, session::ActionCounts& expected) {
    // Thread 2 in round 7 gets "D:/archive/2/7", so no two thread and round pairs share a
    // location, while all calls of one round refer to the same one.
    const std::string location = "D:/archive/" + std::to_string(thread) + "/" + std::to_string(round);

    JobHouse::LocationAdded(location, "Archive " + std::to_string(round), round % 5);
    JobHouse::LocationSelected(location);
    JobHouse::LocationUpdated(location, "Renamed " + std::to_string(round));
    // One less than the number given to LocationAdded: round 7 adds with 2 and removes with 1, and
    // a round divisible by 5 adds with 0 and removes with -1.
    JobHouse::LocationRemoved(location, round % 5 - 1);
    expected["AddLocationAction"] += 1;
    expected["SelectLocationAction"] += 1;
    expected["UpdateLocationAction"] += 1;
    expected["RemoveLocationAction"] += 1;

    // Searching and clearing are both expected under "SearchJobAction", hence one count of 2.
    JobHouse::JobHouseSearchJobAction("owner:" + std::to_string(thread));
    JobHouse::JobHouseClearSearchAction("owner:" + std::to_string(thread));
    expected["SearchJobAction"] += 2;
    JobHouse::JobHousePageNavigated("archived jobs", round % 2 == 0 ? "next page" : "previous page");
    expected["JobsPageNavigationAction"] += 1;
    // Starts below zero: rounds 0, 1 and 2 pass -20, -7 and 6.
    JobHouse::JobHouseLocationJobCount(location, static_cast<VekAnalytics::Long32>(round * 13 - 20));
    expected["LocationJobCount"] += 1;

    // Filled once and handed to both the start and the end event, so the two describe the same
    // server.
    JobHouse::ServerMigrationEventData server;
    server.model = "VP-9000";
    server.oem = "Acme";
    server.codebase = "cb-7";
    server.serialNumber = "SN" + std::to_string(thread);
    server.productID = "PID-" + std::to_string(round);

    JobHouse::ServerMigrationStartEventData start(server);
    start.serverInternalArchivedJobs = round;
    start.serverExternalArchivedJobs = thread;
    start.migratingToLocation = location;
    // The shift is done on a 64-bit value; 2^33 is 8589934592, which does not fit in 32 bits.
    start.totalDataSize = (std::int64_t{1} << 33) + round;
    JobHouse::ServerMigrationStartEvent(start);
    expected["ServerMigrationStartEvent"] += 1;

    // Statuses cycle through the table and one value outside it.
    JobHouse::ServerMigrationEndEventData end(server);
    end.internalSuccessCount = round;
    end.externalFailedCount = thread % 3;
    end.status = static_cast<JobHouse::ServerMigrationStatus>(round % 5);
    end.archiveLocation = location;
    end.totalDataSize = start.totalDataSize;
    // Widening round first keeps the product in 64 bits; thread 2 in round 3 gives 3002.
    end.migrationDurationInMilliseconds = std::int64_t{round} * 1000 + thread;
    JobHouse::ServerMigrationEndEvent(end);
    expected["ServerMigrationEndEvent"] += 1;
}

} // namespace

SESSION_RECORDER("archive", RecordArchive);
