#pragma once

// What the stream already holds of this machine's lines beyond the positions of the state
// file. Acknowledgements are lost when the shipper is killed, and the stream may hold a line
// whose earlier neighbour it lacks (a publish that timed out while a later one was stored), so
// the shipper reads the headers of this machine's messages sent since the state's
// "since" time and sends only the lines the stream lacks: an outage longer than the duplicate
// window repeats nothing, and no line is taken as stored that is not.

#include "nats_link.h"
#include "ship_state.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vekship {

// Lines of batch files that the stream holds beyond the positions.
class StoredLines {
public:
    void Add(const std::string& file, std::uint64_t line) { lines_[file].insert(line); }

    // Whether the stream holds that line; it is forgotten then.
    bool Take(const std::string& file, std::uint64_t line);

    bool Empty() const { return lines_.empty(); }

    // Forgets the lines of every file not in files.
    void KeepOnly(const std::set<std::string>& files);

private:
    std::map<std::string, std::set<std::uint64_t>> lines_;
};

// How long before the state's "since" time the search starts: the servers' clocks may differ
// from this machine's by up to this much.
constexpr std::int64_t kClockSlackMs = 60000;

struct ScanResult {
    StoredLines stored;
    // The wall-clock time the search started from (ms since 1970), 0 for the whole stream.
    std::int64_t fromMs = 0;
    std::optional<Failure> failure;
};

// Searches the stream when it may hold lines beyond the positions: when the state was found
// with a "since" time, from that time less kClockSlackMs; with no state file, from the start.
// The last message of the subject (js_GetLastMsg) tells whether there is anything to find and
// where the search ends.
ScanResult FindStoredLines(NatsLink& link, const Config& config, const ShipState& state, bool stateFound);

} // namespace vekship
