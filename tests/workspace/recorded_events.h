#pragma once

// Recorded events as one line of text, so that a test states a whole event, every child in
// order, in one expected string: strings in quotes, named children as key: value, nodes in
// braces. The timestamp's value varies, so a last, integer "timestamp" child is written as
// "timestamp: <time>"; anything else in its place shows as it is.

#include "recording_engine.h"

#include "Analytics/Analytics.h"
#include "VekAnalytics/VekAnalytics.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace eventtext {

inline std::string NodeText(const AnalyticsNode& node) {
    switch (node.kind()) {
    case AnalyticsNode::Kind::String:
        return '"' + node.stringValue() + '"';
    case AnalyticsNode::Kind::Integer:
        return std::to_string(node.integerValue());
    case AnalyticsNode::Kind::Empty:
        break;
    }
    std::string text = "{";
    for (unsigned int i = 0; i < node.size(); ++i) {
        if (i != 0) {
            text += ", ";
        }
        if (node.isNamedAt(i)) {
            text += node.keyAt(i) + ": ";
        }
        text += NodeText(node.childAt(i));
    }
    return text + "}";
}

inline std::string EventText(const AnalyticsNode& event) {
    const unsigned int size = event.size();
    const bool stamped = size != 0 && event.isNamedAt(size - 1) && event.keyAt(size - 1) == "timestamp" &&
                         event.childAt(size - 1).kind() == AnalyticsNode::Kind::Integer;
    AnalyticsNode shown;
    for (unsigned int i = 0; i + (stamped ? 1 : 0) < size; ++i) {
        if (event.isNamedAt(i)) {
            shown.append(event.keyAt(i), event.childAt(i));
        } else {
            shown.append(event.childAt(i));
        }
    }
    std::string text = NodeText(shown);
    if (stamped) {
        text.insert(text.size() - 1, std::string(size > 1 ? ", " : "") + "timestamp: <time>");
    }
    return text;
}

// Every event the engine received since the last recording::Reset(), as text.
inline std::vector<std::string> RecordedTexts() {
    std::vector<std::string> texts;
    for (const AnalyticsNode& event : recording::Events()) {
        texts.push_back(EventText(event));
    }
    return texts;
}

// Gives the engine common tags directly, the way the library's SetCommonTags hands them on.
inline void SetEngineCommonTags(const std::map<std::string, std::string>& tags) {
    AnalyticsContainer::GetInstance()->GetImpl()->SetCommonTags(tags);
}

// Names a parameterised test after its case's name field, and prints a case as that name.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// Each test starts from a fresh recording engine with the switch on, and leaves it off.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        recording::Reset();
        VekAnalytics::SetAnalyticsEnabled(true);
    }
    void TearDown() override { VekAnalytics::SetAnalyticsEnabled(false); }
};

// One call of an event function and the events it must record, as text.
struct EventCase {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> expected;
};

inline void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// For events that carry fixed tags only: each case runs with common tags set in the engine, so
// that a common tag leaking into an event shows in its text.
class FixedTagEventTest : public RecordingTest, public ::testing::WithParamInterface<EventCase> {
protected:
    void RunCase() {
        SetEngineCommonTags({{"site", "A"}});
        GetParam().call();
        EXPECT_EQ(RecordedTexts(), GetParam().expected);
    }
};

// With the switch off, every case's call records nothing and does not even reach the engine.
template <std::size_t N>
void ExpectNothingWhileOff(const EventCase (&cases)[N]) {
    VekAnalytics::SetAnalyticsEnabled(false);
    recording::Reset();
    for (const EventCase& c : cases) {
        c.call();
    }
    EXPECT_TRUE(recording::Events().empty());
    EXPECT_EQ(recording::GetCalls().getImpl, 0);
}

} // namespace eventtext
