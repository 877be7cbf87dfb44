// UTC dates as text, in the extended and the compact style.

#include "vekshared/utc_date.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

namespace {

// A count of milliseconds from the epoch and the exact text it must give in each style.
struct TimeCase {
    const char* name;
    std::int64_t milliseconds;
    const char* extended;
    const char* compact;
};

// Shows the input beside the case name, so a failure can be reproduced without looking up the row.
void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.name << " (" << c.milliseconds << " ms)"; }

// The far ends hold every 64-bit time: no platform calendar stands in the way.
const TimeCase kTimes[] = {
    {"Epoch", 0, "1970-01-01T00:00:00.000Z", "19700101T000000000Z"},
    {"WithMilliseconds", 1714557600123, "2024-05-01T10:00:00.123Z", "20240501T100000123Z"},
    {"LeapDay", 951782400000, "2000-02-29T00:00:00.000Z", "20000229T000000000Z"},
    {"DayAfterACenturyWithoutLeapDay", 4107542400000, "2100-03-01T00:00:00.000Z", "21000301T000000000Z"},
    {"LastMillisecondOfAYear", 1798761599999, "2026-12-31T23:59:59.999Z", "20261231T235959999Z"},
    {"JustBeforeTheEpoch", -1, "1969-12-31T23:59:59.999Z", "19691231T235959999Z"},
    {"LongBefore", -62135596800000, "0001-01-01T00:00:00.000Z", "00010101T000000000Z"},
    {"Latest", std::numeric_limits<std::int64_t>::max(), "292278994-08-17T07:12:55.807Z", "2922789940817T071255807Z"},
    {"Earliest", std::numeric_limits<std::int64_t>::min(), "-292275055-05-16T16:47:04.192Z",
     "-2922750550516T164704192Z"},
};

class UtcTextOf : public ::testing::TestWithParam<TimeCase> {};

// Both styles are checked on the same time: a wrong date shows in both, a wrong layout in one. The
// compact style drops the dashes, colons and dot between the parts but keeps the T, the Z and the
// minus sign of a negative year. The earliest time has no positive counterpart in 64 bits, so the
// conversion cannot begin by negating it.
TEST_P(UtcTextOf, IsTheCalendarDateInBothStyles) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(vekshared::UtcText(c.milliseconds, vekshared::UtcStyle::kExtended), c.extended);
    EXPECT_EQ(vekshared::UtcText(c.milliseconds, vekshared::UtcStyle::kCompact), c.compact);
}

INSTANTIATE_TEST_SUITE_P(Times, UtcTextOf, ::testing::ValuesIn(kTimes), vektest::CaseName());

} // namespace
