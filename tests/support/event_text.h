#pragma once

// Event trees as one line of text, so that a test compares a whole event, children and their
// order included, against one expected string:
//   string "x", integer 12, node {child,child}, named child key=value, unnamed child value.
// An event's "timestamp" is checked to be its last child, an integer, and left out of the text.

#include "recording_engine.h"

#include "Analytics/Analytics.h"
#include "VekAnalytics/VekAnalytics.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace eventtext {

inline std::string Text(const AnalyticsNode& node);

// The first count children of node, as a node's text.
inline std::string ChildrenText(const AnalyticsNode& node, unsigned int count) {
    std::string text = "{";
    for (unsigned int i = 0; i < count; ++i) {
        if (i > 0) {
            text += ',';
        }
        if (node.isNamedAt(i)) {
            text += node.keyAt(i) + '=';
        }
        text += Text(node.childAt(i));
    }
    return text + '}';
}

inline std::string Text(const AnalyticsNode& node) {
    switch (node.kind()) {
    case AnalyticsNode::Kind::String:
        return '"' + node.stringValue() + '"';
    case AnalyticsNode::Kind::Integer:
        return std::to_string(node.integerValue());
    case AnalyticsNode::Kind::Empty:
        break;
    }
    return ChildrenText(node, node.size());
}

// The event without its timestamp, or a text saying what is wrong with the timestamp.
inline std::string EventText(const AnalyticsNode& event) {
    const unsigned int size = event.size();
    if (size == 0 || event.keyAt(size - 1) != "timestamp" ||
        event.childAt(size - 1).kind() != AnalyticsNode::Kind::Integer) {
        return "no timestamp as last child: " + Text(event);
    }
    return ChildrenText(event, size - 1);
}

// Every event the engine was handed, as text, in order.
inline std::vector<std::string> RecordedEvents() {
    std::vector<std::string> texts;
    for (const AnalyticsNode& event : recording::Events()) {
        texts.push_back(EventText(event));
    }
    return texts;
}

// The text of the one event recorded since the last Reset (a failure when there is not
// exactly one).
inline std::string OnlyEvent() {
    const std::vector<std::string> texts = RecordedEvents();
    EXPECT_EQ(texts.size(), 1u);
    return texts.size() == 1 ? texts.front() : std::string("<" + std::to_string(texts.size()) + " events>");
}

// Tests of events: the switch on, a fresh recording engine, and no common tags unless a test
// sets them.
class EventTest : public ::testing::Test {
protected:
    void SetUp() override {
        recording::Reset();
        VekAnalytics::SetAnalyticsEnabled(true);
    }
    void TearDown() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        recording::Reset();
    }

    static void SetCommonTags(const std::map<std::string, std::string>& tags) {
        AnalyticsContainer::GetInstance()->GetImpl()->SetCommonTags(tags);
    }
};

} // namespace eventtext
