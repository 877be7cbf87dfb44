/*
 * Checks the text helpers of vektools: UTC timestamps, column layout of tables, the system drive
 * variable and the widening of bytes. The timestamps run as one test per row of kTimes, while the
 * others are single tests with their expected text written out. Only the drive test touches state
 * outside itself, since it changes the environment of the test process.
 */
#include "vektools/system.h"
#include "vektools/table.h"
#include "vektools/utc_text.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

namespace {

struct TimeCase {
    const char* name;
    std::int64_t milliseconds;
    const char* text;
    bool beforeOrFarAfterTheEpoch; // outside what every platform's calendar shows
};

void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.name << " (" << c.milliseconds << " ms)"; }

// Times before 1970 must round down, not towards zero: -1 ms is second -1 plus 999 ms, hence
// 23:59:59.999. The smallest value ends in 808, so its milliseconds are 1000 - 808 = 192.
const TimeCase kTimes[] = {
    {"Epoch", 0, "1970-01-01T00:00:00.000Z", false},
    {"WithMilliseconds", 1714557600123, "2024-05-01T10:00:00.123Z", false},
    {"LeapDay", 951782400000, "2000-02-29T00:00:00.000Z", false},
    {"LastMillisecondOfAYear", 1798761599999, "2026-12-31T23:59:59.999Z", false},
    {"JustBeforeTheEpoch", -1, "1969-12-31T23:59:59.999Z", true},
    {"LongBefore", -62135596800000, "0001-01-01T00:00:00.000Z", true},
    {"Latest", std::numeric_limits<std::int64_t>::max(), "292278994-08-17T07:12:55.807Z", true},
    {"Earliest", std::numeric_limits<std::int64_t>::min(), "-292275055-05-16T16:47:04.192Z", true},
};

class UtcTextOf : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTextOf, IsTheCalendarDate) {
    const TimeCase& c = GetParam();
#if defined(_WIN32)
    // The Windows C runtime's calendar holds 1970 to 3000 only.
    if (c.beforeOrFarAfterTheEpoch) {
        EXPECT_EQ(vektools::UtcText(c.milliseconds), "out of range");
        return;
    }
#endif
    EXPECT_EQ(vektools::UtcText(c.milliseconds), c.text);
}

INSTANTIATE_TEST_SUITE_P(Times, UtcTextOf, ::testing::ValuesIn(kTimes),
                         vektest::CaseName());

TEST(Table, NumbersStandRightAndTextLeft) {
    vektools::Table table({"action", "events", "first seen"});
    table.Add({"\"Print\"", "7", "a.jsonl:2:1"});
    table.Add({"\"a longer word\"", "12345", "b.jsonl:10:1"});
    table.Add({"\"short\""});
    std::ostringstream out;
    table.Print(out);
    // The first column is 15 wide, from "a longer word" with its quotes, and two spaces part the
    // columns. The short third row ends after its only cell, without padding.
    EXPECT_EQ(out.str(),
              "  action           events  first seen\n"
              "  \"Print\"               7  a.jsonl:2:1\n"
              "  \"a longer word\"   12345  b.jsonl:10:1\n"
              "  \"short\"\n");
    EXPECT_EQ(table.Rows(), 3u);
}

TEST(Table, ColumnWithOneTextCellIsLeftAligned) {
    vektools::Table table({"n", "what"});
    table.Add({"-12", "1"});
    table.Add({"3", "x"});
    std::ostringstream out;
    table.Print(out, "");
    // "-12" counts as a number, so the first column stands right, header included; the single "x"
    // turns the whole second column left.
    EXPECT_EQ(out.str(), "  n  what\n-12  1\n  3  x\n");
}

TEST(SystemDrive, IsSetInTheProcessEnvironment) {
    vektools::SetSystemDrive("/tmp/vek drive");
    const char* value = std::getenv("SYSTEMDRIVE");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), "/tmp/vek drive");
}

TEST(WidenBytes, EachByteBecomesOneUnitBelow256) {
    // The explicit length takes exactly three bytes. Where char is signed, 0xff is -1 and would
    // widen to a huge unit unless it passes through unsigned char first.
    const std::wstring units = vektools::WidenBytes(std::string("a\xff\x80", 3));
    EXPECT_EQ(units, std::wstring({L'a', static_cast<wchar_t>(0xff), static_cast<wchar_t>(0x80)}));
}

} // namespace
