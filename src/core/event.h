#pragma once

// What every event class and event function of the library shares: the layout operations, the
// submission to the engine and the enabled switch.

#include "Analytics/Analytics.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VekAnalytics {
namespace detail {

// Keys and tag words shared by every event.
extern const std::string kKeyAction;    // "action"
extern const std::string kKeyData;      // "data"
extern const std::string kKeyTags;      // "tags"
extern const std::string kKeyTimestamp; // "timestamp"
extern const std::string kTagClick;     // "click"
extern const std::string kNoKey;        // "": appends unnamed

// Appends a string or integer node to parent under key, or unnamed when key is empty.
void AppendValue(AnalyticsNode& parent, const std::string& key, const std::string& value);
void AppendValue(AnalyticsNode& parent, const std::string& key, std::int64_t value);
// Appends to the root a node holding items as unnamed strings, in order (childless when empty).
void AppendStringArray(AnalyticsObjectData& data, const std::string& key, const std::vector<std::string>& items);
// Appends to parent a node holding one string per entry, named by the entry's key (unnamed for
// an empty key), in ascending key order.
void AppendStringMap(AnalyticsNode& parent, const std::string& key, const std::map<std::string, std::string>& entries);
// Appends "key:value" for each of the engine's common tags, in key order.
void AppendCommonTags(std::vector<std::string>& tags);
// A copy of the engine's common tags: empty when the engine has no implementation object.
std::map<std::string, std::string> CommonTags();
// Appends "key:value" for each entry of common, in key order: AppendCommonTags for a caller that
// took the copy first, to size its list once.
void AppendCommonTags(std::vector<std::string>& tags, const std::map<std::string, std::string>& common);

// The two layouts most events share: "action", then "data" holding entries in key order, then
// "tags"; or the same with "tags" before "data".
inline AnalyticsObjectData ActionDataTags(const std::string& action, const std::map<std::string, std::string>& entries,
                                          const std::vector<std::string>& tags) {
    AnalyticsObjectData data;
    AppendValue(*data.rootNode, kKeyAction, action);
    AppendStringMap(*data.rootNode, kKeyData, entries);
    AppendStringArray(data, kKeyTags, tags);
    return data;
}
inline AnalyticsObjectData ActionTagsData(const std::string& action, const std::vector<std::string>& tags,
                                          const std::map<std::string, std::string>& entries) {
    AnalyticsObjectData data;
    AppendValue(*data.rootNode, kKeyAction, action);
    AppendStringArray(data, kKeyTags, tags);
    AppendStringMap(*data.rootNode, kKeyData, entries);
    return data;
}

// An event's tree built when the event is constructed, outside the data lock, and handed over by
// GetData, which runs under the lock: so the lock is held for the stamp and the append alone. For
// events whose content is all known when they are constructed.
class PreparedData {
public:
    PreparedData() { tree_.emplace(); }

    // The tree to build, until it is taken.
    AnalyticsObjectData& data() { return *tree_; }

    // The tree, leaving none here (a second call gets an empty one). The reference kept here is
    // dropped before the tree is returned, so that the stamp changes the returned tree in place
    // rather than a copy of it.
    AnalyticsObjectData Take();

private:
    std::optional<AnalyticsObjectData> tree_;
};

// Stamps the object's tree and appends it to the engine's user-data node under the engine's
// data lock; makes the engine send once 300 or more events are held.
void SubmitAnalyticsObject(IAnalyticsObject& object);

// Events held by the engine at which it is asked to send.
constexpr unsigned int kSendThreshold = 300;

// Milliseconds since 1970 from a count of 100-nanosecond units since 1970, truncated toward zero.
constexpr std::int64_t MillisecondsFromTicks(std::int64_t ticks) { return ticks / 10000; }
// The system clock's time as milliseconds since 1970.
std::int64_t CurrentTimestamp();

// The enabled switch. Every event function reads it first, inline and without a lock, so that
// a call while it is off costs one load; the acquire pairs with the switch's exchange.
extern std::atomic<bool> g_analyticsEnabled;
inline bool AnalyticsEnabled() { return g_analyticsEnabled.load(std::memory_order_acquire); }

// Builds the event object on the stack and submits it.
template <class Event, class... Args>
void BuildAndSubmit(Args&&... args) {
    Event event(std::forward<Args>(args)...);
    SubmitAnalyticsObject(event);
}

// The shape of every event function: nothing at all happens while the switch is off; otherwise
// the event object is built and submitted. The check stays in the exported function itself.
template <class Event, class... Args>
inline void RecordEvent(Args&&... args) {
    if (AnalyticsEnabled()) {
        BuildAndSubmit<Event>(std::forward<Args>(args)...);
    }
}

} // namespace detail
} // namespace VekAnalytics
