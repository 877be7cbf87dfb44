#pragma once

// The common tags, read by every event on its own client thread and set now and then. Readers
// copy the current map without taking a lock, so that no event waits for another's copy; a
// change puts a new map in place and frees the old one once no reader can still be copying it.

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
    static constexpr std::size_t kCacheLine = 64;

    // What every reader reads and counts in, alone in its cache line: the readers take it from
    // each other, never from a thread that works on something else.
    alignas(kCacheLine) std::atomic<const Map*> current_;
    // Readers count themselves in the slot of the phase they began in; a change moves the phase
    // on and waits for the old phase's slot to empty.
    std::atomic<unsigned> phase_{0};
    mutable std::atomic<std::size_t> readers_[2] = {{0}, {0}};
    alignas(kCacheLine) std::mutex change_;
};

} // namespace analytics_engine
