#pragma once

// Reading the events that the recording engine collected.
//
// An event as one line of text, so that a test compares a whole event, children and their
// order included, against one expected string:
//   string "x", integer 12, node {child,child}, named child key=value, unnamed child value.
// An event's "timestamp" is checked to be its last child, an integer, and left out of the text;
// StampedEventText also checks that it lies in the time the test's calls ran in.
//
// A node's children as entries (named or not, key, string value), for tests that look at one
// part of an event.
//
// Every event a test records is held against the table of event layouts when the test ends.

#include "case_name.h"
#include "recording_engine.h"

#include "Analytics/Analytics.h"
#include "VekAnalytics/VekAnalytics.h"
#include "event_layouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <ostream>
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
    if (size == 0 || !event.isNamedAt(size - 1) || event.keyAt(size - 1) != "timestamp" ||
        event.childAt(size - 1).kind() != AnalyticsNode::Kind::Integer) {
        return "no timestamp as last child: " + Text(event);
    }
    return ChildrenText(event, size - 1);
}

// The node as a batch line holds it: a node is an object once one child is named (an unnamed
// child then has the empty key), an array otherwise.
inline vektools::Json JsonOf(const AnalyticsNode& node) {
    switch (node.kind()) {
    case AnalyticsNode::Kind::String:
        return node.stringValue();
    case AnalyticsNode::Kind::Integer:
        return node.integerValue();
    case AnalyticsNode::Kind::Empty:
        break;
    }
    bool object = false;
    for (unsigned int i = 0; i < node.size(); ++i) {
        object = object || node.isNamedAt(i);
    }
    vektools::Json json = object ? vektools::Json::object() : vektools::Json::array();
    for (unsigned int i = 0; i < node.size(); ++i) {
        if (object) {
            json[node.keyAt(i)] = JsonOf(node.childAt(i));
        } else {
            json.push_back(JsonOf(node.childAt(i)));
        }
    }
    return json;
}

// Expects every event the engine was handed since the last recording::Reset() to fit the table
// of event layouts. An event of the library's own action word fits one of that word's layouts;
// with callerWords, the word may also be the caller's own, and a caller's-event layout serves.
// The strings HoldEvents puts in stand for events and are left out.
inline void ExpectRecordedEventsFitTheLayouts(bool callerWords) {
    for (const AnalyticsNode& event : recording::Events()) {
        if (event.kind() == AnalyticsNode::Kind::String) {
            continue;
        }
        const vektools::Verdict verdict = vektools::CheckEvent(JsonOf(event));
        EXPECT_NE(verdict.kind, vektools::Verdict::Kind::Misfit)
            << EventText(event) << " does not fit the layout \"" << verdict.layout << "\": " << verdict.reason;
        if (!callerWords) {
            EXPECT_FALSE(verdict.callers) << EventText(event) << " fits none of the layouts of its action word";
        }
    }
}

// One value of an enumeration and the word its event must hold.
struct WordCase {
    std::int32_t value;
    std::string word;
};

// The documented words of the enumeration (the table of event layouts, docs/events.md), each with
// its value from 0, then each value of outside with fallback. count is the number of values the
// interface declares, which the table must hold words for.
inline std::vector<WordCase> WordCases(const std::string& enumeration, std::size_t count,
                                       std::initializer_list<std::int32_t> outside, const std::string& fallback) {
    const std::vector<std::string>& words = vektools::WordsOf(enumeration);
    EXPECT_EQ(words.size(), count) << enumeration;
    std::vector<WordCase> cases;
    for (std::size_t value = 0; value < words.size(); ++value) {
        cases.push_back({static_cast<std::int32_t>(value), words[value]});
    }
    for (const std::int32_t value : outside) {
        cases.push_back({value, fallback});
    }
    return cases;
}

// Now by the system clock, in the unit of an event's timestamp: milliseconds since 1970.
inline std::int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The event's text as EventText gives it, after checking that an integer last child lies between
// from and to (taken with NowMilliseconds before and after the calls that recorded the event).
inline std::string StampedEventText(const AnalyticsNode& event, std::int64_t from, std::int64_t to) {
    const unsigned int size = event.size();
    if (size > 0 && event.childAt(size - 1).kind() == AnalyticsNode::Kind::Integer) {
        const std::int64_t stamp = event.childAt(size - 1).integerValue();
        EXPECT_GE(stamp, from);
        EXPECT_LE(stamp, to);
    }
    return EventText(event);
}

// Every event the engine was handed since the last recording::Reset(), as text, in order.
inline std::vector<std::string> RecordedEvents() {
    std::vector<std::string> texts;
    for (const AnalyticsNode& event : recording::Events()) {
        texts.push_back(EventText(event));
    }
    return texts;
}

// The one event recorded since the last Reset (a failure when there is not exactly one).
inline AnalyticsNode OnlyEventNode() {
    const std::vector<AnalyticsNode> events = recording::Events();
    EXPECT_EQ(events.size(), 1u);
    return events.size() == 1 ? events.front() : AnalyticsNode();
}

// The text of the one event recorded since the last Reset (a failure when there is not
// exactly one).
inline std::string OnlyEvent() {
    const std::vector<std::string> texts = RecordedEvents();
    EXPECT_EQ(texts.size(), 1u);
    return texts.size() == 1 ? texts.front() : std::string("<" + std::to_string(texts.size()) + " events>");
}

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

// Fills the engine's user-data node with count events, as if held from before, so that a test
// reaches the engine's batch size with few events of its own.
inline void HoldEvents(unsigned int count) {
    AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
    std::lock_guard<std::mutex> lock(*impl->dataMutex);
    for (unsigned int i = 0; i < count; ++i) {
        impl->GetUserDataNode()->append(AnalyticsNode(std::string("held")));
    }
}

using vektest::CaseName;

// Tests of events: each starts from a fresh recording engine with the switch on, and no common
// tags unless a test sets them; each leaves the switch off.
class EventTest : public ::testing::Test {
protected:
    void SetUp() override {
        recording::Reset();
        VekAnalytics::SetAnalyticsEnabled(true);
    }
    void TearDown() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        ExpectRecordedEventsFitTheLayouts(callerWords);
        recording::Reset();
    }

    // Whether the test's events may carry action words of the caller's own.
    bool callerWords = false;

    // Gives the engine common tags directly, the way the library's SetCommonTags hands them on.
    static void SetCommonTags(const std::map<std::string, std::string>& tags) {
        AnalyticsContainer::GetInstance()->GetImpl()->SetCommonTags(tags);
    }
};

// For events that carry no common tags: the engine holds site:A and user:B from the start, so
// that a common tag leaking into an event shows.
class CommonTagsHeldTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        SetCommonTags({{"site", "A"}, {"user", "B"}});
    }
};

// One call of an event function and the events it must record, as text.
struct EventCase {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> expected;
};

inline void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// Runs a case of events that carry fixed tags only, with common tags held by the engine.
class FixedTagEventTest : public CommonTagsHeldTest, public ::testing::WithParamInterface<EventCase> {
protected:
    void RunCase() {
        GetParam().call();
        EXPECT_EQ(RecordedEvents(), GetParam().expected);
    }
};

// With the switch off, calls records nothing and does not even reach the engine.
inline void ExpectNothingWhileOff(const std::function<void()>& calls) {
    VekAnalytics::SetAnalyticsEnabled(false);
    recording::Reset();
    calls();
    EXPECT_TRUE(recording::Events().empty());
    EXPECT_EQ(recording::GetCalls().getImpl, 0);
}

// With the switch off, every case's call records nothing and does not even reach the engine.
template <std::size_t N>
void ExpectNothingWhileOff(const EventCase (&cases)[N]) {
    ExpectNothingWhileOff([&cases] {
        for (const EventCase& c : cases) {
            c.call();
        }
    });
}

} // namespace eventtext
