/*
 * Holds the sample table from SampleCalls() to the rules that its users lean on, and checks
 * WithoutTimestamp, which turns a saved event into the form the table expects. Three tests walk
 * the whole table; the last works on fixed JSON. They share no state and can run in any order.
 */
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
        // The dumped text is compared, so events that differ only in member order count as two.
        EXPECT_TRUE(events.insert(sample.expected.dump()).second) << sample.name << " repeats " << sample.expected;
    }
}

TEST(SampleCalls, ExpectedEventsStartWithTheirActionAndLeaveTheTimestampOut) {
    for (const SampleCall& sample : SampleCalls()) {
        // Checked first, and fatally, because begin() of an empty object may not be dereferenced.
        ASSERT_TRUE(sample.expected.is_object()) << sample.name;
        ASSERT_FALSE(sample.expected.empty()) << sample.name;
        EXPECT_EQ(sample.expected.begin().key(), "action") << sample.name;
        EXPECT_TRUE(sample.expected.begin().value().is_string()) << sample.name;
        EXPECT_FALSE(sample.expected.contains("timestamp")) << sample.name;
        EXPECT_NE(sample.call, nullptr) << sample.name;
        EXPECT_FALSE(sample.signature.empty()) << sample.name;
    }
}

TEST(SampleCalls, WithoutTimestampKeepsEverythingElseInPlace) {
    const vektools::Json saved = vektools::Json::parse(R"({"action":"a","tags":["t"],"timestamp":12})");
    EXPECT_EQ(vektools::WithoutTimestamp(saved).dump(), R"({"action":"a","tags":["t"]})");
    // A value that is no object comes back unchanged.
    EXPECT_EQ(vektools::WithoutTimestamp(vektools::Json::parse("[1,2]")).dump(), "[1,2]");
}

} // namespace
