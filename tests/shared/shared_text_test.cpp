/*
 * Checks small text and time helpers from vekshared against tables of worked cases: UTC dates as
 * text, the next name time, plain decimal numbers, batch ids inside count file names, and bytes
 * widened to wide units. A table row carries the input and the expected result, and a
 * parameterised test runs once for a row, so a new case is usually a new row. Helpers that take
 * narrow and wide text are run on both forms of the same text, and the two must agree. Separate
 * tests hold the wide characters that a narrow table cannot spell.
 */
#include "vekshared/count_file.h"
#include "vekshared/decimal.h"
#include "vekshared/utc_date.h"
#include "vekshared/widen_bytes.h"
#include "vekshared/write_order.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <set>
#include <string>

namespace {

// One moment, in milliseconds from the start of 1970 and negative before it, with its expected
// text in both styles.
struct TimeCase {
    const char* name;
    std::int64_t milliseconds;
    const char* extended;
    const char* compact;
};

// GoogleTest finds PrintTo by the namespace of its argument, so it has to stay beside the type;
// without it a failed case would be shown as raw bytes.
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

// The division into days must round down, not towards zero: -1 ms belongs to 1969-12-31 at
// 23:59:59.999, not to the first day of 1970. Years are not held to four digits either. The latest
// time has a nine-digit year, which the compact style runs straight into the month and day:
// 292278994, 08, 17 gives 2922789940817.
TEST_P(UtcTextOf, IsTheCalendarDateInBothStyles) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(vekshared::UtcText(c.milliseconds, vekshared::UtcStyle::kExtended), c.extended);
    EXPECT_EQ(vekshared::UtcText(c.milliseconds, vekshared::UtcStyle::kCompact), c.compact);
}

INSTANTIATE_TEST_SUITE_P(Times, UtcTextOf, ::testing::ValuesIn(kTimes), vektest::CaseName());

// The time the last name carried, what the clock reads now, and the time the next name must carry.
struct NameTimeCase {
    const char* name;
    std::int64_t last;
    std::int64_t clock;
    std::int64_t expected;
};

void PrintTo(const NameTimeCase& c, std::ostream* out) { *out << c.name; }

// One millisecond after the LastMillisecondOfAYear row above, so 2027-01-01T00:00:00.000Z.
constexpr std::int64_t kLast = 1798761600000;
// Taken from the library, so the rows at the edge of the slack move with it. The thirty-day row
// needs the slack to stay below thirty days.
constexpr std::int64_t kSlack = vekshared::kClockSlackMilliseconds;

// The slack includes its own edge: a clock exactly kSlack behind repeats the last time, and one
// millisecond further back is followed. Thirty days are 2,592,000,000 ms, more than a 32-bit int
// holds, so the product starts from a 64-bit 30.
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

// The value counts only where parses is true; refused rows carry a 0 that is not compared.
struct DecimalCase {
    const char* name;
    const char* text;
    bool parses;
    std::uint64_t value;
};

void PrintTo(const DecimalCase& c, std::ostream* out) { *out << c.name << " (\"" << c.text << "\")"; }

// The greatest value is 2^64 - 1. One more would wrap round to 0 in 64 bits, so it must be
// refused, not returned as a small number. Signs, blanks, units and prefixes are refused too, even
// where the digits beside them would parse.
const DecimalCase kDecimals[] = {
    {"Zero", "0", true, 0},
    {"LeadingZeros", "000123", true, 123},
    {"Greatest", "18446744073709551615", true, std::numeric_limits<std::uint64_t>::max()},
    {"OneBeyondTheGreatest", "18446744073709551616", false, 0},
    {"FarBeyond", "99999999999999999999999", false, 0},
    {"Empty", "", false, 0},
    {"Negative", "-500", false, 0},
    {"Plus", "+5", false, 0},
    {"Fraction", "0.5", false, 0},
    {"Unit", "100k", false, 0},
    {"LeadingBlank", " 5", false, 0},
    {"TrailingBlank", "5 ", false, 0},
    {"Hex", "0x10", false, 0},
    {"Word", "abc", false, 0},
};

class ParseDecimalOf : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimalOf, TakesPlainDigitsThatFitOnly) {
    const DecimalCase& c = GetParam();
    // No row expects 77, so a parser that writes to its output before refusing is caught. Starting
    // from 0 would hide one that clears it.
    constexpr std::uint64_t kUntouched = 77;
    std::uint64_t narrow = kUntouched;
    EXPECT_EQ(vekshared::ParseDecimal(std::string_view(c.text), narrow), c.parses);
    EXPECT_EQ(narrow, c.parses ? c.value : kUntouched) << "a refused text leaves the value as it was";
    // Copying char by char into wide units gives the same text because the rows are all ASCII.
    const std::string text(c.text);
    std::uint64_t wide = kUntouched;
    EXPECT_EQ(vekshared::ParseDecimal(std::wstring(text.begin(), text.end()), wide), c.parses);
    EXPECT_EQ(wide, narrow);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseDecimalOf, ::testing::ValuesIn(kDecimals), vektest::CaseName());

// A wide unit that narrows to a digit is no digit: U+0131 would become '1' if cut to a byte.
TEST(ParseDecimal, RefusesWideUnitsWhoseLowByteIsADigit) {
    std::uint64_t value = 0;
    EXPECT_FALSE(vekshared::ParseDecimal(std::wstring(L"1\u0131"), value));
    // Unicode counts U+0660 as a digit, though its low byte 0x60 is none, so this line catches a
    // parser that asks for any digit instead of '0' to '9'.
    EXPECT_FALSE(vekshared::ParseDecimal(std::wstring(L"\u0660"), value)) << "an Arabic-Indic zero";
}

// A count file's name and the batch id it should give.
struct ClaimNameCase {
    const char* name;
    const char* countFile;
    const char* batchId; // empty: the name claims no batch
};

void PrintTo(const ClaimNameCase& c, std::ostream* out) { *out << c.name << " (" << c.countFile << ")"; }

// A claim ends in "-in-", 32 lower-case hex digits and ".count", which is 4 + 32 + 6 = 42
// characters. MarkOnly is exactly that long, so nothing has to come before the mark. An id of 31
// or 33 digits gives no claim, nor does one with upper-case letters.
const ClaimNameCase kClaimNames[] = {
    {"Claim", "c-dropped-1-removed-0-in-0123456789abcdef0123456789abcdef.count", "0123456789abcdef0123456789abcdef"},
    {"ClaimWithoutCountsInItsName", "c-in-0123456789abcdef0123456789abcdef.count", "0123456789abcdef0123456789abcdef"},
    {"PlainCountFile", "c-dropped-1-removed-0.count", ""},
    {"UpperCaseHex", "c-in-0123456789ABCDEF0123456789abcdef.count", ""},
    {"IdOneDigitShort", "c-in-0123456789abcdef0123456789abcde.count", ""},
    {"IdOneDigitLong", "c-in-0123456789abcdef0123456789abcdef0.count", ""},
    {"NoDashBeforeIn", "cin-0123456789abcdef0123456789abcdef.count", ""},
    {"OtherEnd", "c-in-0123456789abcdef0123456789abcdef.counts", ""},
    {"MarkOnly", "-in-0123456789abcdef0123456789abcdef.count", "0123456789abcdef0123456789abcdef"},
    {"Empty", "", ""},
};

class ClaimedBatchIdOf : public ::testing::TestWithParam<ClaimNameCase> {};

TEST_P(ClaimedBatchIdOf, IsTheIdAfterTheMarkInEitherWidth) {
    const ClaimNameCase& c = GetParam();
    const std::string name(c.countFile);
    EXPECT_EQ(vekshared::ClaimedBatchId(name), c.batchId);
    EXPECT_EQ(vekshared::ClaimedBatchId(vekshared::WidenBytes(name)), c.batchId);
    // Holds the one id that the claiming rows share, so a name is reported exactly when its row
    // expects an id.
    const std::set<std::string> present = {"0123456789abcdef0123456789abcdef"};
    EXPECT_EQ(vekshared::IsReportedClaim(name, present), !std::string(c.batchId).empty());
    // A claim on a batch that is not in the set is not reported, so finding an id in the name is
    // not enough.
    EXPECT_FALSE(vekshared::IsReportedClaim(name, std::set<std::string>{"ffffffffffffffffffffffffffffffff"}));
}

INSTANTIATE_TEST_SUITE_P(Names, ClaimedBatchIdOf, ::testing::ValuesIn(kClaimNames), vektest::CaseName());

// A wide unit whose low byte is a hex digit is none: U+0130 would become '0' if cut to a byte.
TEST(ClaimedBatchId, RefusesWideUnitsWhoseLowByteIsAHexDigit) {
    std::wstring name = L"c-in-0123456789abcdef0123456789abcdef.count";
    // "c-in-" takes indexes 0 to 4, so this replaces the id's first digit, a '0'. Cut to a byte,
    // U+0130 would restore that very digit and the name would pass as a valid claim.
    name[5] = L'\u0130';
    EXPECT_EQ(vekshared::ClaimedBatchId(name), "");
}

TEST(WidenBytes, EachByteBecomesOneUnitBelow256) {
    // The length is given because the text ends in a zero byte of its own; without it the string
    // would stop after three bytes. Where char is signed, 0xff and 0x80 are negative, and widening
    // them directly would not give 255 and 128.
    const std::wstring units = vekshared::WidenBytes(std::string("a\xff\x80\0", 4));
    EXPECT_EQ(units, std::wstring({L'a', static_cast<wchar_t>(0xff), static_cast<wchar_t>(0x80), L'\0'}));
}

} // namespace
