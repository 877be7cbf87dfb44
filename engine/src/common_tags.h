#pragma once

// The common tags, read by every event on its own client thread and set now and then. A reader
// takes a reference to the current map under a mutex and copies the map after releasing it, so
// that the lock is held for a reference count alone; a change puts a new map in place, and the
// old one goes with its last reader.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace analytics_engine {

class CommonTags {
public:
    using Map = std::map<std::string, std::string>;

    CommonTags();

    // A copy of the current map.
    Map Copy() const;
    // Puts a copy of tags in place.
    void Set(const Map& tags);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Map> current_;
};

} // namespace analytics_engine
