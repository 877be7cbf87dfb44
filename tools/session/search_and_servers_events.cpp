// Session recorder: advanced searches and server connections.

#include "session_events.h"

#include "VekAnalytics/AdvancedSearch.h"
#include "VekAnalytics/ServerConnections.h"

#include <cstdint>
#include <string>

namespace {

// Records one search, one server added and removed again, and one reconnect per round.
void RecordSearchAndServers(int thread, int round, session::ActionCounts& expected) {
    const std::string suffix = std::to_string(thread) + "-" + std::to_string(round);

    // From no criteria up to three, one of them empty.
    VekAnalytics::AdvancedSearchAnalyticsData search;
    // Round 3 sends "column0", an empty criterion and "column2"; round 4 is back to none. The
    // empty one is always the second, so it takes at least two criteria to appear.
    for (int i = 0; i < round % 4; ++i) {
        search.criteria.push_back(i == 1 ? VekAnalytics::AdvancedSearchCriterion{}
                                         : VekAnalytics::AdvancedSearchCriterion{"column" + std::to_string(i), "text",
                                                                                 "query " + suffix});
    }
    VekAnalytics::AdvancedSearch(search);
    expected["advanced search"] += 1;

    VekAnalytics::ServerInfoAnalyticsData server{"printer", "5." + std::to_string(round % 10), "Press " + suffix,
                                                 "cb", "Acme", "SN" + suffix, "PS-9"};
    // The same record is added and then removed, so the two events differ in their action and not
    // in the server they describe.
    VekAnalytics::AddServerAction(server);
    VekAnalytics::RemoveServerAction(server);
    expected["add server"] += 1;
    expected["remove server"] += 1;

    // Statuses cycle through the table and two values outside it.
    VekAnalytics::AutoReconnectServerInfoAnalyticsData reconnect{
        static_cast<VekAnalytics::AutoReconnectStatus>(round % 6 - 1), static_cast<std::uint32_t>(round) * 7u,
        "printer", "detail " + suffix, "SN" + suffix, "PS-9"};
    // The status runs from -1 in round 0 to 4 in round 5, then starts over. The number beside it
    // is multiplied as unsigned, so a very large round would wrap instead of overflowing a signed
    // type.
    VekAnalytics::AutoReconnectServerAction(reconnect);
    expected["auto reconnect server"] += 1;
}

} // namespace

SESSION_RECORDER("search_and_servers", RecordSearchAndServers);
