// The inspector's report as JSON.

#include "folder_report.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using vekinspect::Report;
using vektools::Json;

TEST(JsonReport, HoldsEveryOneOfManyDistinctWords) {
    // Large enough that a search per insertion would take minutes instead of a second.
    constexpr std::size_t kWords = 160000;
    Report report;
    for (std::size_t i = 0; i < kWords; ++i) {
        report.eventsPerAction.emplace_hint(report.eventsPerAction.end(), "w" + std::to_string(1000000 + i), i % 7 + 1);
        report.eventsPerTag.emplace_hint(report.eventsPerTag.end(), "t" + std::to_string(1000000 + i), 1);
    }
    const Json doc = vekinspect::ToJson(report);
    const Json& actions = doc.at("eventsPerAction");
    ASSERT_EQ(actions.size(), kWords);
    EXPECT_EQ(doc.at("eventsPerTag").size(), kWords);
    std::size_t i = 0;
    for (const auto& [word, count] : actions.items()) {
        ASSERT_EQ(word, "w" + std::to_string(1000000 + i));
        ASSERT_EQ(count, i % 7 + 1);
        ++i;
    }
}

} // namespace
