#include "core/event.h"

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

void AppendCommonTags(std::vector<std::string>& tags) {
    AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
    if (impl == nullptr) {
        return;
    }
    const std::map<std::string, std::string> common = impl->GetCommonTags();
    tags.reserve(tags.size() + common.size());
    for (const auto& entry : common) {
        std::string& tag = tags.emplace_back();
        tag.reserve(entry.first.size() + 1 + entry.second.size());
        tag.append(entry.first).append(1, ':').append(entry.second);
    }
}

} // namespace detail
} // namespace VekAnalytics
