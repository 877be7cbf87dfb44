#include "support/recorded_events.h"

#include "VekAnalytics/JobHouseAnalytics.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace JobHouse = VekAnalytics::JobHouseAnalytics;
using eventtext::RecordedEvents;
using JobHouse::ServerMigrationEndEventData;
using JobHouse::ServerMigrationEventData;
using JobHouse::ServerMigrationStartEventData;
using JobHouse::ServerMigrationStatus;

ServerMigrationEventData Server() {
    ServerMigrationEventData server;
    server.model = "VP-9000";
    server.oem = "Acme";
    server.codebase = "cb-7";
    server.serialNumber = "SN42";
    server.productID = "PID-1";
    return server;
}

ServerMigrationStartEventData FullStart() {
    ServerMigrationStartEventData start(Server());
    start.serverInternalArchivedJobs = 120;
    start.serverExternalArchivedJobs = 7;
    start.migratingToLocation = "D:/archive";
    start.totalDataSize = 5000000000LL; // above 2^32: must not be cut to 32 bits
    return start;
}

ServerMigrationEndEventData FullEnd() {
    ServerMigrationEndEventData end(Server());
    end.internalSuccessCount = 118;
    end.internalFailedCount = 2;
    end.externalSuccessCount = 6;
    end.externalFailedCount = 1;
    end.status = JobHouse::MigrationCancelled;
    end.archiveLocation = "D:/archive";
    end.totalDataSize = 2147483648LL;
    end.migrationDurationInMilliseconds = 93000;
    return end;
}

const std::string kFullStartText =
    R"({action="ServerMigrationStartEvent",data={codebase="cb-7",migratingToLocation="D:/archive",)"
    R"(model="VP-9000",oem="Acme",productID="PID-1",serialNumber="SN42",)"
    R"(serverExternalArchivedJobs="7",serverInternalArchivedJobs="120",totalDataSize="5000000000"},)"
    R"(tags={"archiveManager"}})";

std::string EndText(const std::string& status) {
    return R"({action="ServerMigrationEndEvent",data={archiveLocation="D:/archive",codebase="cb-7",)"
           R"(externalFailedCount="1",externalSuccessCount="6",internalFailedCount="2",)"
           R"(internalSuccessCount="118",migrationDurationInMilliseconds="93000",model="VP-9000",)"
           R"(oem="Acme",productID="PID-1",serialNumber="SN42",status=")" +
           status + R"(",totalDataSize="2147483648"},tags={"archiveManager"}})";
}

void EndWithStatus(std::int32_t status) {
    ServerMigrationEndEventData end = FullEnd();
    end.status = static_cast<ServerMigrationStatus>(status);
    JobHouse::ServerMigrationEndEvent(end);
}

const eventtext::EventCase kMigrationCases[] = {
    {"Start", [] { JobHouse::ServerMigrationStartEvent(FullStart()); }, {kFullStartText}},
    {"StartFromModelOnly",
     [] {
         ServerMigrationEventData server;
         server.model = "VP-9000";
         JobHouse::ServerMigrationStartEvent(ServerMigrationStartEventData(server));
     },
     {R"({action="ServerMigrationStartEvent",data={codebase="",migratingToLocation="",model="VP-9000",)"
      R"(oem="",productID="",serialNumber="",serverExternalArchivedJobs="0",)"
      R"(serverInternalArchivedJobs="0",totalDataSize="0"},tags={"archiveManager"}})"}},
    {"StartWithMinusOneAndSmallestSizes",
     [] {
         ServerMigrationStartEventData start = FullStart();
         start.serverInternalArchivedJobs = -1;
         start.serverExternalArchivedJobs = std::numeric_limits<int>::min();
         start.totalDataSize = std::numeric_limits<std::int64_t>::min();
         JobHouse::ServerMigrationStartEvent(start);
     },
     {R"({action="ServerMigrationStartEvent",data={codebase="cb-7",migratingToLocation="D:/archive",)"
      R"(model="VP-9000",oem="Acme",productID="PID-1",serialNumber="SN42",)"
      R"(serverExternalArchivedJobs="-2147483648",serverInternalArchivedJobs="-1",)"
      R"(totalDataSize="-9223372036854775808"},tags={"archiveManager"}})"}},
    {"EndLeftAtDefaults",
     [] { JobHouse::ServerMigrationEndEvent(ServerMigrationEndEventData(ServerMigrationEventData())); },
     {R"({action="ServerMigrationEndEvent",data={archiveLocation="",codebase="",externalFailedCount="0",)"
      R"(externalSuccessCount="0",internalFailedCount="0",internalSuccessCount="0",)"
      R"(migrationDurationInMilliseconds="0",model="",oem="",productID="",serialNumber="",)"
      R"(status="errored",totalDataSize="0"},tags={"archiveManager"}})"}},
    {"EndWithMinusOnesAndNegativeDuration",
     [] {
         ServerMigrationEndEventData end = FullEnd();
         end.internalSuccessCount = end.internalFailedCount = end.externalSuccessCount = end.externalFailedCount = -1;
         end.totalDataSize = std::numeric_limits<std::int64_t>::max();
         end.migrationDurationInMilliseconds = -4294967296LL;
         JobHouse::ServerMigrationEndEvent(end);
     },
     {R"({action="ServerMigrationEndEvent",data={archiveLocation="D:/archive",codebase="cb-7",)"
      R"(externalFailedCount="-1",externalSuccessCount="-1",internalFailedCount="-1",)"
      R"(internalSuccessCount="-1",migrationDurationInMilliseconds="-4294967296",model="VP-9000",)"
      R"(oem="Acme",productID="PID-1",serialNumber="SN42",status="cancelled",)"
      R"(totalDataSize="9223372036854775807"},tags={"archiveManager"}})"}},
    {"StatusSuccess", [] { EndWithStatus(0); }, {EndText("success")}},
    {"StatusCancelled", [] { EndWithStatus(1); }, {EndText("cancelled")}},
    {"StatusErrored", [] { EndWithStatus(2); }, {EndText("errored")}},
    {"StatusServerDisconnected", [] { EndWithStatus(3); }, {EndText("server_disconnected")}},
    {"StatusPastTableIsUnknown", [] { EndWithStatus(4); }, {EndText("unknown")}},
    {"StatusMinusOneIsUnknown", [] { EndWithStatus(-1); }, {EndText("unknown")}},
    {"StatusSmallestIsUnknown", [] { EndWithStatus(std::numeric_limits<std::int32_t>::min()); }, {EndText("unknown")}},
};

class ServerMigrationEvent : public eventtext::FixedTagEventTest {};

TEST_P(ServerMigrationEvent, RecordsEveryFieldAsTextInKeyOrder) { RunCase(); }

INSTANTIATE_TEST_SUITE_P(Migrations, ServerMigrationEvent, ::testing::ValuesIn(kMigrationCases), eventtext::CaseName());

TEST(ServerMigrationSwitch, OffTouchesNeitherEngineNorRecord) { eventtext::ExpectNothingWhileOff(kMigrationCases); }

class ServerMigrationRecords : public eventtext::EventTest {};

// A copy, a copy assigned over another record and a record moved into all record what the
// original records; the client's record is left as it was.
TEST_F(ServerMigrationRecords, CopiesAndMovesRecordWhatTheOriginalRecords) {
    const ServerMigrationStartEventData start = FullStart();
    const ServerMigrationStartEventData startCopy(start);
    ServerMigrationStartEventData startAssigned(ServerMigrationEventData{});
    startAssigned = start;
    ServerMigrationStartEventData startSource(start);
    const ServerMigrationStartEventData startMoved(std::move(startSource));
    ServerMigrationStartEventData startAssignSource(start);
    ServerMigrationStartEventData startMoveAssigned(ServerMigrationEventData{});
    startMoveAssigned = std::move(startAssignSource);
    JobHouse::ServerMigrationStartEvent(start);
    JobHouse::ServerMigrationStartEvent(startCopy);
    JobHouse::ServerMigrationStartEvent(startAssigned);
    JobHouse::ServerMigrationStartEvent(startMoved);
    JobHouse::ServerMigrationStartEvent(startMoveAssigned);

    const ServerMigrationEndEventData end = FullEnd();
    const ServerMigrationEndEventData endCopy(end);
    ServerMigrationEndEventData endAssigned(ServerMigrationEventData{});
    endAssigned = end;
    ServerMigrationEndEventData endSource(end);
    const ServerMigrationEndEventData endMoved(std::move(endSource));
    ServerMigrationEndEventData endAssignSource(end);
    ServerMigrationEndEventData endMoveAssigned(ServerMigrationEventData{});
    endMoveAssigned = std::move(endAssignSource);
    JobHouse::ServerMigrationEndEvent(end);
    JobHouse::ServerMigrationEndEvent(endCopy);
    JobHouse::ServerMigrationEndEvent(endAssigned);
    JobHouse::ServerMigrationEndEvent(endMoved);
    JobHouse::ServerMigrationEndEvent(endMoveAssigned);

    const std::string endText = EndText("cancelled");
    EXPECT_EQ(RecordedEvents(),
              (std::vector<std::string>{kFullStartText, kFullStartText, kFullStartText, kFullStartText, kFullStartText,
                                        endText, endText, endText, endText, endText}));
    EXPECT_EQ(start.totalDataSize, 5000000000LL);
    EXPECT_EQ(start.migratingToLocation, "D:/archive");
    EXPECT_EQ(end.status, JobHouse::MigrationCancelled);
}

void ExpectEmptyIdentification(const ServerMigrationEventData& server) {
    EXPECT_EQ(server.model, "");
    EXPECT_EQ(server.oem, "");
    EXPECT_EQ(server.codebase, "");
    EXPECT_EQ(server.serialNumber, "");
    EXPECT_EQ(server.productID, "");
}

// Strings long enough to live outside the string object, so that a move that merely copied, or
// one that left the source unspecified, shows.
ServerMigrationEventData LongServer() {
    ServerMigrationEventData server;
    server.model = std::string(40, 'm');
    server.oem = std::string(40, 'o');
    server.codebase = std::string(40, 'c');
    server.serialNumber = std::string(40, 's');
    server.productID = std::string(40, 'p');
    return server;
}

ServerMigrationStartEventData LongStart() {
    ServerMigrationStartEventData start(LongServer());
    start.serverInternalArchivedJobs = 3;
    start.serverExternalArchivedJobs = -4;
    start.migratingToLocation = std::string(40, 'l');
    start.totalDataSize = 5000000000LL;
    return start;
}

ServerMigrationEndEventData LongEnd() {
    ServerMigrationEndEventData end(LongServer());
    end.internalSuccessCount = 1;
    end.internalFailedCount = 2;
    end.externalSuccessCount = 3;
    end.externalFailedCount = 4;
    end.status = JobHouse::MigrationServerDisconnected;
    end.archiveLocation = std::string(40, 'a');
    end.totalDataSize = -5;
    end.migrationDurationInMilliseconds = 6;
    return end;
}

void ExpectMovedFromStart(const ServerMigrationStartEventData& start) {
    ExpectEmptyIdentification(start);
    EXPECT_EQ(start.migratingToLocation, "");
    EXPECT_EQ(start.serverInternalArchivedJobs, 3);
    EXPECT_EQ(start.serverExternalArchivedJobs, -4);
    EXPECT_EQ(start.totalDataSize, 5000000000LL);
}

void ExpectMovedFromEnd(const ServerMigrationEndEventData& end) {
    ExpectEmptyIdentification(end);
    EXPECT_EQ(end.archiveLocation, "");
    EXPECT_EQ(end.internalSuccessCount, 1);
    EXPECT_EQ(end.internalFailedCount, 2);
    EXPECT_EQ(end.externalSuccessCount, 3);
    EXPECT_EQ(end.externalFailedCount, 4);
    EXPECT_EQ(end.status, JobHouse::MigrationServerDisconnected);
    EXPECT_EQ(end.totalDataSize, -5);
    EXPECT_EQ(end.migrationDurationInMilliseconds, 6);
}

// Move construction and move assignment alike.
TEST(ServerMigrationRecordMoves, MovedFromKeepsNumbersAndHasEmptyStrings) {
    ServerMigrationStartEventData start = LongStart();
    const ServerMigrationStartEventData startTarget(std::move(start));
    EXPECT_EQ(startTarget.model, std::string(40, 'm'));
    EXPECT_EQ(startTarget.migratingToLocation, std::string(40, 'l'));
    ExpectMovedFromStart(start);

    ServerMigrationStartEventData startAssignSource = LongStart();
    ServerMigrationStartEventData startAssigned(ServerMigrationEventData{});
    startAssigned = std::move(startAssignSource);
    EXPECT_EQ(startAssigned.codebase, std::string(40, 'c'));
    EXPECT_EQ(startAssigned.migratingToLocation, std::string(40, 'l'));
    ExpectMovedFromStart(startAssignSource);

    ServerMigrationEndEventData end = LongEnd();
    const ServerMigrationEndEventData endTarget(std::move(end));
    EXPECT_EQ(endTarget.oem, std::string(40, 'o'));
    EXPECT_EQ(endTarget.archiveLocation, std::string(40, 'a'));
    ExpectMovedFromEnd(end);

    ServerMigrationEndEventData endAssignSource = LongEnd();
    ServerMigrationEndEventData endAssigned(ServerMigrationEventData{});
    endAssigned = std::move(endAssignSource);
    EXPECT_EQ(endAssigned.productID, std::string(40, 'p'));
    EXPECT_EQ(endAssigned.archiveLocation, std::string(40, 'a'));
    EXPECT_EQ(endAssigned.status, JobHouse::MigrationServerDisconnected);
    ExpectMovedFromEnd(endAssignSource);

    ServerMigrationEventData server = LongServer();
    ServerMigrationEventData serverTarget(std::move(server));
    ExpectEmptyIdentification(server);
    EXPECT_EQ(serverTarget.serialNumber, std::string(40, 's'));
}

// Short strings sit inside the string object; the move must still leave them empty.
TEST(ServerMigrationRecordMoves, MovedFromShortStringsAreEmpty) {
    ServerMigrationEventData server = Server();
    ServerMigrationEventData target;
    target = std::move(server);
    ExpectEmptyIdentification(server);
    EXPECT_EQ(target.model, "VP-9000");
    EXPECT_EQ(target.productID, "PID-1");
}

// Assigning a record to itself, by copy or by move, leaves it as it was. The references keep the
// compilers' self-assignment warnings out of the way.
TEST_F(ServerMigrationRecords, SelfAssignmentKeepsTheRecord) {
    ServerMigrationEventData server = Server();
    ServerMigrationEventData& serverAlias = server;
    server = serverAlias;
    server = std::move(serverAlias);
    EXPECT_EQ(server.model, "VP-9000");
    EXPECT_EQ(server.oem, "Acme");
    EXPECT_EQ(server.codebase, "cb-7");
    EXPECT_EQ(server.serialNumber, "SN42");
    EXPECT_EQ(server.productID, "PID-1");

    ServerMigrationStartEventData start = FullStart();
    ServerMigrationStartEventData& startAlias = start;
    start = startAlias;
    start = std::move(startAlias);
    JobHouse::ServerMigrationStartEvent(start);

    ServerMigrationEndEventData end = FullEnd();
    ServerMigrationEndEventData& endAlias = end;
    end = endAlias;
    end = std::move(endAlias);
    JobHouse::ServerMigrationEndEvent(end);

    EXPECT_EQ(RecordedEvents(), (std::vector<std::string>{kFullStartText, EndText("cancelled")}));
}

// The start and end records are built from a server's identification only; the integer fields
// keep their widths, 64 bits for sizes and durations whatever the platform's long is.
static_assert(!std::is_default_constructible<ServerMigrationStartEventData>::value, "");
static_assert(!std::is_default_constructible<ServerMigrationEndEventData>::value, "");
static_assert(!std::is_polymorphic<ServerMigrationEventData>::value, "");
static_assert(std::is_same<std::underlying_type<ServerMigrationStatus>::type, std::int32_t>::value, "");
static_assert(std::is_same<decltype(ServerMigrationStartEventData::serverInternalArchivedJobs), int>::value, "");
static_assert(std::is_same<decltype(ServerMigrationStartEventData::totalDataSize), std::int64_t>::value, "");
static_assert(std::is_same<decltype(ServerMigrationEndEventData::externalFailedCount), int>::value, "");
static_assert(std::is_same<decltype(ServerMigrationEndEventData::status), ServerMigrationStatus>::value, "");
static_assert(std::is_same<decltype(ServerMigrationEndEventData::totalDataSize), std::int64_t>::value, "");
static_assert(std::is_same<decltype(ServerMigrationEndEventData::migrationDurationInMilliseconds), std::int64_t>::value,
              "");

// The client's side of the interface relies on the order in which the fields are declared:
// later members lie at higher addresses.
bool Ascending(std::initializer_list<const void*> members) {
    const std::vector<const void*> addresses(members);
    for (std::size_t i = 1; i < addresses.size(); ++i) {
        if (!std::less<const void*>()(addresses[i - 1], addresses[i])) {
            return false;
        }
    }
    return true;
}

TEST(ServerMigrationRecordLayout, FieldsStandInDeclarationOrder) {
    ServerMigrationEndEventData end(Server());
    ServerMigrationStartEventData start(Server());
    EXPECT_TRUE(Ascending({&start.model, &start.oem, &start.codebase, &start.serialNumber, &start.productID}));
    EXPECT_TRUE(Ascending({&start.serverInternalArchivedJobs, &start.serverExternalArchivedJobs,
                           &start.migratingToLocation, &start.totalDataSize}));
    EXPECT_TRUE(Ascending({&end.internalSuccessCount, &end.internalFailedCount, &end.externalSuccessCount,
                           &end.externalFailedCount, &end.status, &end.archiveLocation, &end.totalDataSize,
                           &end.migrationDurationInMilliseconds}));
}

} // namespace
