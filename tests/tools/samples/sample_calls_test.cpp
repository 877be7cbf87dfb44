#include "sample_calls.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using vektools::SampleCall;
using vektools::SampleCalls;

TEST(SampleCalls, NamesAreUniqueAndFitCaseNames) {
    std::set<std::string> names;
    for (const SampleCall& sample : SampleCalls()) {
        EXPECT_FALSE(sample.name.empty());
        EXPECT_EQ(sample.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"),
                  std::string::npos)
            << sample.name;
        EXPECT_TRUE(names.insert(sample.name).second) << sample.name << " twice";
    }
}

// A saved event names the sample that saved it only when no two samples expect the same event.
TEST(SampleCalls, NoTwoSamplesExpectTheSameEvent) {
    std::set<std::string> events;
    for (const SampleCall& sample : SampleCalls()) {
        EXPECT_TRUE(events.insert(sample.expected.dump()).second) << sample.name << " repeats " << sample.expected;
    }
}

TEST(SampleCalls, ExpectedEventsStartWithTheirActionAndLeaveTheTimestampOut) {
    for (const SampleCall& sample : SampleCalls()) {
        ASSERT_TRUE(sample.expected.is_object()) << sample.name;
        ASSERT_FALSE(sample.expected.empty()) << sample.name;
        EXPECT_EQ(sample.expected.begin().key(), "action") << sample.name;
        EXPECT_TRUE(sample.expected.begin().value().is_string()) << sample.name;
        EXPECT_FALSE(sample.expected.contains("timestamp")) << sample.name;
        EXPECT_NE(sample.call, nullptr) << sample.name;
        EXPECT_FALSE(sample.signature.empty()) << sample.name;
    }
}

// The expected events and the table of event layouts are two statements of one layout: each
// sample's event, stamped as saved, fits the layout it names, and every layout has a sample.
TEST(SampleCalls, EachExpectedEventFitsTheLayoutItNames) {
    std::set<std::string> named;
    for (const SampleCall& sample : SampleCalls()) {
        vektools::Json saved = sample.expected;
        saved["timestamp"] = 1741944413042;
        const vektools::Verdict verdict = vektools::CheckEventAgainst(saved, sample.layout);
        EXPECT_EQ(verdict.kind, vektools::Verdict::Kind::Fits) << sample.name << ": " << verdict.reason;
        named.insert(sample.layout);
    }
    for (const vektools::Layout& layout : vektools::EventLayouts()) {
        EXPECT_EQ(named.count(layout.name), 1u) << "no sample saves the layout " << layout.name;
    }
}

TEST(SampleCalls, WithoutTimestampKeepsEverythingElseInPlace) {
    const vektools::Json saved = vektools::Json::parse(R"({"action":"a","tags":["t"],"timestamp":12})");
    EXPECT_EQ(vektools::WithoutTimestamp(saved).dump(), R"({"action":"a","tags":["t"]})");
    EXPECT_EQ(vektools::WithoutTimestamp(vektools::Json::parse("[1,2]")).dump(), "[1,2]");
}

} // namespace
