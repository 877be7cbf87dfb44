#include "common_tags.h"

#include <utility>

namespace analytics_engine {

CommonTags::CommonTags() : current_(std::make_shared<const Map>()) {}

CommonTags::Map CommonTags::Copy() const {
    std::shared_ptr<const Map> current;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current = current_;
    }
    return *current;
}

void CommonTags::Set(const Map& tags) {
    auto fresh = std::make_shared<const Map>(tags);
    std::lock_guard<std::mutex> lock(mutex_);
    current_.swap(fresh);
    // The old map, now in fresh, is released after the lock, with its last reader's reference.
}

} // namespace analytics_engine
