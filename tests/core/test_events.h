#pragma once

// What the core's tests share: event trees as short texts, and events held by the engine.
//
// Tree texts for comparison: a string in quotes, an integer in digits, a node
// with children as "(...)" with "key=" before each named child; an unnamed child has no key.

#include "Analytics/Analytics.h"

#include <gtest/gtest.h>

#include <mutex>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testevents {

inline std::string Text(const AnalyticsNode& node);

inline std::string ChildrenText(const AnalyticsNode& node, unsigned int count) {
    std::string text = "(";
    for (unsigned int i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        if (node.isNamedAt(i)) {
            text += node.keyAt(i) + '=';
        }
        text += Text(node.childAt(i));
    }
    return text + ')';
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

inline std::int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The event's text without its timestamp, after checking that the timestamp is the root's last
// child, an integer between from and to (milliseconds since 1970).
inline std::string EventText(const AnalyticsNode& event, std::int64_t from, std::int64_t to) {
    const unsigned int size = event.size();
    EXPECT_GE(size, 1u);
    if (size == 0) {
        return std::string();
    }
    EXPECT_TRUE(event.isNamedAt(size - 1));
    EXPECT_EQ(event.keyAt(size - 1), "timestamp");
    const AnalyticsNode& stamp = event.childAt(size - 1);
    EXPECT_EQ(stamp.kind(), AnalyticsNode::Kind::Integer);
    EXPECT_GE(stamp.integerValue(), from);
    EXPECT_LE(stamp.integerValue(), to);
    return ChildrenText(event, size - 1);
}

// The text of a node of unnamed strings.
inline std::string ListText(const std::vector<std::string>& items) {
    std::string text = "(";
    for (const std::string& item : items) {
        if (text.size() > 1) {
            text += ' ';
        }
        text += '"' + item + '"';
    }
    return text + ')';
}

// Fills the engine's user-data node with count events, as if held from before.
inline void Preload(unsigned int count) {
    AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
    std::lock_guard<std::mutex> lock(*impl->dataMutex);
    for (unsigned int i = 0; i < count; ++i) {
        impl->GetUserDataNode()->append(AnalyticsNode(std::string("held")));
    }
}

} // namespace testevents
