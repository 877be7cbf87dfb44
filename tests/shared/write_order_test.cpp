// The times a writer's batch names carry, against its clock.

#include "vekshared/write_order.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

// The clock's readings at a writer's successive names, and the times the names carry.
struct NameTimeCase {
    const char* name;
    std::vector<std::int64_t> clock;
    std::vector<std::int64_t> expected;
};

void PrintTo(const NameTimeCase& c, std::ostream* out) { *out << c.name; }

constexpr std::int64_t kNow = 1798761600000;
constexpr std::int64_t kSlack = vekshared::kClockSlackMilliseconds;
constexpr std::int64_t kThirtyDays = std::int64_t{30} * 24 * 3600 * 1000;

const NameTimeCase kNameTimes[] = {
    {"ClockOn", {kNow, kNow + 5}, {kNow, kNow + 5}},
    {"ClockBackWithinTheSlack", {kNow, kNow - kSlack}, {kNow, kNow}},
    {"ClockBackBeyondTheSlack", {kNow, kNow - kSlack - 1}, {kNow, kNow - kSlack - 1}},
    {"ClockBackThirtyDays", {kNow, kNow - kThirtyDays}, {kNow, kNow - kThirtyDays}},
    // Names written a second ahead, then a month ahead: once the clock is set right, the names
    // go on from the last one before the month, a second ahead of the clock, until it is there.
    {"AheadThenCorrected",
     {kNow + 1000, kNow + kThirtyDays, kNow + 10, kNow + 2000},
     {kNow + 1000, kNow + kThirtyDays, kNow + 1000, kNow + 2000}},
    // Two jumps ahead, then one correction: back to before the first jump.
    {"TwiceAheadThenCorrected",
     {kNow, kNow + kThirtyDays, kNow + 2 * kThirtyDays, kNow + 10},
     {kNow, kNow + kThirtyDays, kNow + 2 * kThirtyDays, kNow + 10}},
};

class NameTimesOf : public ::testing::TestWithParam<NameTimeCase> {};

// A clock gone back a little leaves the names in order; one corrected by more is followed, but
// never to before the names written before it went ahead.
TEST_P(NameTimesOf, StayOrFollowTheClock) {
    const NameTimeCase& c = GetParam();
    vekshared::NameTimes times;
    std::vector<std::int64_t> named;
    for (const std::int64_t clock : c.clock) {
        named.push_back(times.Next(clock));
    }
    EXPECT_EQ(named, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Clocks, NameTimesOf, ::testing::ValuesIn(kNameTimes), vektest::CaseName());

} // namespace
