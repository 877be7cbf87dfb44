/*
 * Builds the node trees that events are recorded as, and turns the engine's common tags into text.
 * Single values, arrays and maps all reach their parent through one helper, which decides between
 * a named and an unnamed child. Containers are filled first and attached afterwards. Tags take a
 * separate path: they are copied from the engine, joined into strings in the caller's list, and
 * become nodes only when that list is passed on as an array.
 */
#include "core/event.h"

#include <algorithm>
#include <cstddef>

namespace VekAnalytics {
namespace detail {

const std::string kKeyAction = "action";
const std::string kKeyData = "data";
const std::string kKeyTags = "tags";
const std::string kKeyTimestamp = "timestamp";
const std::string kTagClick = "click";
const std::string kNoKey;

namespace {
void AppendNode(AnalyticsNode& parent, const std::string& key, const AnalyticsNode& node) {
    if (key.empty()) {
        parent.append(node);
    } else {
        parent.append(key, node);
    }
}
} // namespace

void AppendValue(AnalyticsNode& parent, const std::string& key, const std::string& value) {
    AppendNode(parent, key, AnalyticsNode(value));
}

void AppendValue(AnalyticsNode& parent, const std::string& key, std::int64_t value) {
    AppendNode(parent, key, AnalyticsNode(value));
}

void AppendStringArray(AnalyticsObjectData& data, const std::string& key, const std::vector<std::string>& items) {
    AnalyticsNode array;
    for (const std::string& item : items) {
        const AnalyticsNode value(item);
        array.append(value);
    }
    AppendNode(*data.rootNode, key, array);
}

void AppendStringMap(AnalyticsNode& parent, const std::string& key, const std::map<std::string, std::string>& entries) {
    AnalyticsNode map;
    for (const auto& entry : entries) {
        AppendValue(map, entry.first, entry.second);
    }
    AppendNode(parent, key, map);
}

AnalyticsObjectData PreparedData::Take() {
    AnalyticsObjectData taken = tree_ ? AnalyticsObjectData(*tree_) : AnalyticsObjectData();
    tree_.reset();
    return taken;
}

std::map<std::string, std::string> CommonTags() {
    AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
    // Without an implementation object the result is an empty map, so callers add no tags and need
    // no check of their own.
    if (impl == nullptr) {
        return {};
    }
    return impl->GetCommonTags();
}

void AppendCommonTags(std::vector<std::string>& tags, const std::map<std::string, std::string>& common) {
    for (const auto& entry : common) {
        const std::string& key = entry.first;
        const std::string& value = entry.second;
        // Made at its final length and filled in place: no growth, no temporary.
        std::string& tag = tags.emplace_back(key.size() + 1 + value.size(), ':');
        std::copy(key.begin(), key.end(), tag.begin());
        // With key "os" and value "win" the tag starts as six colons; the key fills positions 0
        // and 1, the value 3 to 5, and the colon left at 2 gives "os:win".
        std::copy(value.begin(), value.end(), tag.end() - static_cast<std::ptrdiff_t>(value.size()));
    }
}

void AppendCommonTags(std::vector<std::string>& tags) {
    // One copy serves both the reserve and the loop, so the count and the entries agree.
    const std::map<std::string, std::string> common = CommonTags();
    tags.reserve(tags.size() + common.size());
    AppendCommonTags(tags, common);
}

} // namespace detail
} // namespace VekAnalytics
