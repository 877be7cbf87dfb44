#include "core/event.h"
#include "recording_engine.h"

#include "VekAnalytics/VekAnalytics.h"

#include <gtest/gtest.h>

namespace {

TEST(Timestamp, TicksAreTruncatedTowardZero) {
    EXPECT_EQ(VekAnalytics::detail::MillisecondsFromTicks(1234567), 123);
    EXPECT_EQ(VekAnalytics::detail::MillisecondsFromTicks(-1234567), -123);
}

} // namespace
