#pragma once

// The engine's batch writer visits every node of every event it writes: it takes a node's
// children here in one call, where the interface's accessors take three checked calls a child.

#include "Analytics/Analytics.h"

#include <cstdint>
#include <string>

namespace analytics_engine {

struct ANALYTICS_API NodeAccess {
    // A node's children in order, and their keys (empty for an unnamed child), or null keys when
    // no child can have one.
    struct Children {
        const AnalyticsNode* nodes;
        const std::string* keys;
        std::uint32_t count;
    };

    static Children ChildrenOf(const AnalyticsNode& node) noexcept;
    // Whether the place that holds child has a key.
    static bool IsNamed(const AnalyticsNode& child) noexcept { return child.named_; }
};

} // namespace analytics_engine
