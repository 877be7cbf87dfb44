// The configuration class, through the exported interface.

#include "VekAnalytics/VekAnalytics.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

TEST(AnalyticsConfig, KeyIsExported) {
    EXPECT_EQ(VekAnalytics::ConfigKeys::key_TOLVANEAnalyticsSaveFolder, "TOLVANEAnalyticsSaveFolder");
}

TEST(AnalyticsConfig, LookupsAddNothingAndTouchOnlyWhatIsThere) {
    VekAnalytics::AnalyticsConfig config;
    config.SetConfig("a", "1");
    config.SetConfig("a", "2");
    config.SetConfig("empty", "");
    EXPECT_EQ(config.configMap, (std::map<std::string, std::string>{{"a", "2"}, {"empty", ""}}));

    EXPECT_EQ(config.GetConfig("a"), "2");
    EXPECT_EQ(config.GetConfig("absent"), "");
    EXPECT_EQ(config.configMap.size(), 2u);

    std::string value = "untouched";
    EXPECT_FALSE(config.HasConfig("absent"));
    EXPECT_FALSE(config.HasConfig("absent", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_TRUE(config.HasConfig("empty"));
    EXPECT_TRUE(config.HasConfig("empty", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(config.configMap.size(), 2u);
}

TEST(AnalyticsConfig, CopiesAreIndependentAndMovesLeaveTheOtherEmpty) {
    const std::map<std::string, std::string> entries = {{"a", "1"}, {"b", "2"}};
    VekAnalytics::AnalyticsConfig original;
    original.configMap = entries;

    VekAnalytics::AnalyticsConfig copy(original);
    copy.SetConfig("a", "changed");
    EXPECT_EQ(original.configMap, entries);
    VekAnalytics::AnalyticsConfig assigned;
    assigned.SetConfig("old", "x");
    assigned = original;
    EXPECT_EQ(assigned.configMap, entries);
    VekAnalytics::AnalyticsConfig& alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned.configMap, entries);

    VekAnalytics::AnalyticsConfig moved(std::move(copy));
    EXPECT_EQ(moved.GetConfig("a"), "changed");
    EXPECT_TRUE(copy.configMap.empty());
    VekAnalytics::AnalyticsConfig moveAssigned;
    moveAssigned.SetConfig("old", "x");
    moveAssigned = std::move(assigned);
    EXPECT_EQ(moveAssigned.configMap, entries);
    EXPECT_TRUE(assigned.configMap.empty());
    VekAnalytics::AnalyticsConfig& self = moveAssigned;
    moveAssigned = std::move(self);
    EXPECT_EQ(moveAssigned.configMap, entries);
}

} // namespace
