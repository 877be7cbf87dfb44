#pragma once

// The common tags, read by every event on its own client thread and set now and then. Readers
// copy the current map without taking a lock, so that no event waits for another's copy; a
// change puts a new map in place and frees the old one once no reader can still be copying it.

#include "node_memory.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace analytics_engine {

class CommonTags {
public:
    using Map = std::map<std::string, std::string>;

    CommonTags();
    ~CommonTags();
    CommonTags(const CommonTags&) = delete;
    CommonTags& operator=(const CommonTags&) = delete;

    // A copy of the current map.
    Map Copy() const;
    // Puts a copy of tags in place; returns once no copy of the old map is in progress.
    void Set(const Map& tags);

private:
    // How many counters each phase has. A thread counts itself in one of them, chosen once, so
    // that threads reading at the same time mostly count in lines of their own instead of
    // taking one line from each other at every event.
    static constexpr std::size_t kReaderSlots = 16;

    struct alignas(kCacheLineBytes) ReaderCount {
        std::atomic<std::size_t> readers{0};
    };

    // What every reader reads but never writes, alone in its cache line.
    alignas(kCacheLineBytes) std::atomic<const Map*> current_;
    // Readers count themselves in the counters of the phase they began in; a change moves the
    // phase on and waits for the old phase's counters to empty.
    std::atomic<unsigned> phase_{0};
    mutable ReaderCount counts_[2][kReaderSlots];
    alignas(kCacheLineBytes) std::mutex change_;
};

} // namespace analytics_engine
