/*
 * Checks the events for adding, removing and automatically reconnecting a server. Each table row
 * pairs a call with the whole event text it must record. The table is used twice: the
 * parameterised test runs its rows with recording on, and the last test runs them with recording
 * off. These events carry one fixed tag, so the fixture sets a common tag before the call, and it
 * must not turn up in the text.
 */
#include "support/recorded_events.h"

#include "VekAnalytics/ServerConnections.h"

#include <cstdint>
#include <type_traits>

namespace {

using VekAnalytics::AutoReconnectServerInfoAnalyticsData;
using VekAnalytics::AutoReconnectStatus;
using VekAnalytics::ServerInfoAnalyticsData;

// The client passes any 32-bit status and an unsigned 32-bit retry count.
static_assert(std::is_same<std::underlying_type<AutoReconnectStatus>::type, std::int32_t>::value, "");
// The rows with large retry counts rely on this: a signed 32-bit field could not hold 4294967295
// or 2147483648.
static_assert(std::is_same<decltype(AutoReconnectServerInfoAnalyticsData::retryCount), std::uint32_t>::value, "");

// Filled by position, in the order type, version, name, codebase, oem, serial number, Siebel id.
// All values differ, so two swapped fields would show in the event.
const ServerInfoAnalyticsData kServer{"printer", "5.2.1", "Press A", "cb-77", "Acme", "SN123", "PS-9"};
const ServerInfoAnalyticsData kEmptyServer{};

// Takes the status as a plain integer so that rows can pass values without an enumerator, such as
// 4 or -1. The text "socket closed by peer" is absent from ReconnectText, so a row fails if it
// gets into the event.
AutoReconnectServerInfoAnalyticsData Reconnection(std::int32_t status, std::uint32_t retryCount) {
    return {static_cast<AutoReconnectStatus>(status), retryCount, "printer", "socket closed by peer", "SN123", "PS-9"};
}

// The keys stand in alphabetical order, not in the order of the structure. This string must stay
// above kServerCases, because objects in one source file are initialised from top to bottom and
// the table copies it.
const std::string kServerData = R"(data={codebase="cb-77",name="Press A",oem="Acme",)"
                                R"(productSiebelId="PS-9",serialNumber="SN123",type="printer",version="5.2.1"})";

// The status word is expected as the tag and not in the data. With no word the tag stays as an
// empty string, so status 4 with count 5 gives tags={""} and retryCount="5".
std::string ReconnectText(const std::string& tag, const std::string& retryCount) {
    return R"({action="auto reconnect server",tags={")" + tag + R"("},data={productSiebelId="PS-9",)" +
           R"(retryCount=")" + retryCount + R"(",serialNumber="SN123",type="printer"}})";
}

// The lambdas delay each call until a test runs it, after the recording has been set up or
// switched off. Statuses 0 to 3 have words; 4, -1 and INT32_MIN lie just outside or far from them.
// The count 2147483648 is one more than the largest signed 32-bit value and would come out
// negative if it were converted through a signed type.
const eventtext::EventCase kServerCases[] = {
    {"AddServer",
     [] { VekAnalytics::AddServerAction(kServer); },
     {R"({action="add server",tags={"click"},)" + kServerData + "}"}},
    {"RemoveServerDiffersOnlyInAction",
     [] { VekAnalytics::RemoveServerAction(kServer); },
     {R"({action="remove server",tags={"click"},)" + kServerData + "}"}},
    {"EmptyServerKeepsAllSevenKeys",
     [] { VekAnalytics::AddServerAction(kEmptyServer); },
     {R"({action="add server",tags={"click"},data={codebase="",name="",oem="",)"
      R"(productSiebelId="",serialNumber="",type="",version=""}})"}},
    {"Initialized",
     [] { VekAnalytics::AutoReconnectServerAction(Reconnection(0, 1)); },
     {ReconnectText("Initialized", "1")}},
    {"Reconnected",
     [] { VekAnalytics::AutoReconnectServerAction(Reconnection(1, 2)); },
     {ReconnectText("Reconnected", "2")}},
    {"TimedOut", [] { VekAnalytics::AutoReconnectServerAction(Reconnection(2, 3)); }, {ReconnectText("TimedOut", "3")}},
    {"Removed", [] { VekAnalytics::AutoReconnectServerAction(Reconnection(3, 4)); }, {ReconnectText("Removed", "4")}},
    {"StatusPastTableGivesEmptyTag",
     [] { VekAnalytics::AutoReconnectServerAction(Reconnection(4, 5)); },
     {ReconnectText("", "5")}},
    {"NegativeStatusGivesEmptyTag",
     [] { VekAnalytics::AutoReconnectServerAction(Reconnection(-1, 6)); },
     {ReconnectText("", "6")}},
    {"SmallestStatusGivesEmptyTag",
     [] { VekAnalytics::AutoReconnectServerAction(Reconnection(INT32_MIN, 7)); },
     {ReconnectText("", "7")}},
    {"RetryCountZero",
     [] { VekAnalytics::AutoReconnectServerAction(Reconnection(1, 0)); },
     {ReconnectText("Reconnected", "0")}},
    {"RetryCountLargestUnsigned",
     [] { VekAnalytics::AutoReconnectServerAction(Reconnection(1, UINT32_MAX)); },
     {ReconnectText("Reconnected", "4294967295")}},
    {"RetryCountAboveSignedRange",
     [] { VekAnalytics::AutoReconnectServerAction(Reconnection(1, 2147483648u)); },
     {ReconnectText("Reconnected", "2147483648")}},
};

// Adds nothing to its base; it gives these rows a suite name of their own to be instantiated
// under.
class ServerConnectionEvent : public eventtext::FixedTagEventTest {};

TEST_P(ServerConnectionEvent, RecordsFixedTagsAndEveryKey) { RunCase(); }

INSTANTIATE_TEST_SUITE_P(Servers, ServerConnectionEvent, ::testing::ValuesIn(kServerCases), eventtext::CaseName());

// The array is passed whole, so a row added to the table is covered here as well.
TEST(ServerConnectionSwitch, OffTouchesNeitherEngineNorRecord) { eventtext::ExpectNothingWhileOff(kServerCases); }

} // namespace
