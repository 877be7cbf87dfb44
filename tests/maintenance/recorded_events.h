#pragma once

// Reading the events that the recording engine collected, for the maintenance tests.

#include "recording_engine.h"

#include "VekAnalytics/VekAnalytics.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace maintenance_test {

// One child of an event's node: whether it is named, its key, and its text.
struct Entry {
    bool named;
    std::string key;
    std::string value;

    bool operator==(const Entry& other) const {
        return named == other.named && key == other.key && value == other.value;
    }
};

inline Entry Named(const std::string& key, const std::string& value) { return Entry{true, key, value}; }
inline Entry Unnamed(const std::string& value) { return Entry{false, std::string(), value}; }

inline void PrintTo(const Entry& entry, std::ostream* out) {
    *out << (entry.named ? '"' + entry.key + '"' : std::string("(unnamed)")) << " = \"" << entry.value << '"';
}

// The keys of the node's children, in order.
inline std::vector<std::string> Keys(const AnalyticsNode& node) {
    std::vector<std::string> keys;
    for (unsigned int i = 0; i < node.size(); ++i) {
        keys.push_back(node.keyAt(i));
    }
    return keys;
}

// The node's children, which must all be string nodes, in order.
inline std::vector<Entry> StringEntries(const AnalyticsNode& node) {
    std::vector<Entry> entries;
    for (unsigned int i = 0; i < node.size(); ++i) {
        EXPECT_EQ(node.childAt(i).kind(), AnalyticsNode::Kind::String) << "child " << i;
        entries.push_back(Entry{node.isNamedAt(i), node.keyAt(i), node.childAt(i).stringValue()});
    }
    return entries;
}

// A fresh recording engine with the switch on, holding the common tags site:A and user:B.
class RecordedEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        recording::Reset();
        AnalyticsContainer::GetInstance()->GetImpl()->SetCommonTags({{"site", "A"}, {"user", "B"}});
        VekAnalytics::SetAnalyticsEnabled(true);
    }
    void TearDown() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        recording::Reset();
    }

    // The single event recorded so far.
    static AnalyticsNode OnlyEvent() {
        const std::vector<AnalyticsNode> events = recording::Events();
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? AnalyticsNode() : events.front();
    }
};

} // namespace maintenance_test
