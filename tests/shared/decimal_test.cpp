// Decimal numbers read from narrow and wide text.

#include "vekshared/decimal.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

namespace {

struct DecimalCase {
    const char* name;
    const char* text;
    bool parses;
    std::uint64_t value;
};

void PrintTo(const DecimalCase& c, std::ostream* out) { *out << c.name << " (\"" << c.text << "\")"; }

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
    constexpr std::uint64_t kUntouched = 77;
    std::uint64_t narrow = kUntouched;
    EXPECT_EQ(vekshared::ParseDecimal(std::string_view(c.text), narrow), c.parses);
    EXPECT_EQ(narrow, c.parses ? c.value : kUntouched) << "a refused text leaves the value as it was";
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
    EXPECT_FALSE(vekshared::ParseDecimal(std::wstring(L"\u0660"), value)) << "an Arabic-Indic zero";
}

} // namespace
