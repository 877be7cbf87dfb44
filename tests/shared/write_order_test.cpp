// The time a writer's next batch name carries, against its clock.

#include "vekshared/write_order.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

struct NameTimeCase {
    const char* name;
    std::int64_t last;
    std::int64_t clock;
    std::int64_t expected;
};

void PrintTo(const NameTimeCase& c, std::ostream* out) { *out << c.name; }

constexpr std::int64_t kLast = 1798761600000;
constexpr std::int64_t kSlack = vekshared::kClockSlackMilliseconds;

const NameTimeCase kNameTimes[] = {
    {"ClockAhead", kLast, kLast + 5, kLast + 5},
    {"ClockBackWithinTheSlack", kLast, kLast - kSlack, kLast},
    {"ClockBackBeyondTheSlack", kLast, kLast - kSlack - 1, kLast - kSlack - 1},
    {"ClockBackThirtyDays", kLast, kLast - std::int64_t{30} * 24 * 3600 * 1000,
     kLast - std::int64_t{30} * 24 * 3600 * 1000},
    {"FirstName", 0, kLast, kLast},
};

class NextNameTimeOf : public ::testing::TestWithParam<NameTimeCase> {};

// A clock gone back a little leaves the names in order; one corrected by more is followed.
TEST_P(NextNameTimeOf, StaysOrFollowsTheClock) {
    const NameTimeCase& c = GetParam();
    EXPECT_EQ(vekshared::NextNameTime(c.last, c.clock), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Clocks, NextNameTimeOf, ::testing::ValuesIn(kNameTimes), vektest::CaseName());

} // namespace
