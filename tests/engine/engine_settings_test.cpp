/*
 * Checks how text from environment variables becomes engine settings, and what is reported when a
 * value is refused. ReadFrom stands a map in for the environment, so the tests neither read nor
 * alter the process's own. The table of cases sets one variable at a time and compares the value
 * held, the notice line and the ignored list. The remaining tests cover what one variable alone
 * can't show: defaults kept in silence, the list of changed values, and notices for several bad
 * values at once.
 */
#include "engine_settings.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace {

using analytics_engine::EngineSettings;
using analytics_engine::ReadEngineSettings;

// A name missing from the map yields null, the way getenv reports an unset variable. The returned
// pointers reach into the map's strings, which live until the call ends, even for a map built in
// the argument.
EngineSettings ReadFrom(const std::map<std::string, std::string>& environment) {
    return ReadEngineSettings([&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

// The setting's value as the engine holds it, as text: a number or on/off.
std::string Held(const EngineSettings& settings, const std::string& variable) {
    if (variable == "VEKANALYTICS_MAX_DELAY_MS") {
        return std::to_string(settings.maxDelay.count());
    }
    if (variable == "VEKANALYTICS_QUOTA_BYTES") {
        return std::to_string(settings.quotaBytes);
    }
    if (variable == "VEKANALYTICS_MAX_HELD_BYTES") {
        return std::to_string(settings.maxHeldBytes);
    }
    if (variable == "VEKANALYTICS_DEBUG") {
        return settings.debug ? "on" : "off";
    }
    // Any other name ends here, so a new setting needs a branch of its own above, or its cases
    // would be compared with syncEachFile.
    return settings.syncEachFile ? "on" : "off";
}

struct SettingCase {
    const char* name;
    const char* variable;
    const char* text;
    // For a refused text this is the default, written out in the table, so a changed default means
    // editing these rows.
    const char* held;   // what the engine uses
    // Matched as a substring, so a row may give only the start of the reason.
    const char* reason; // in the line on standard error; null when the value is taken
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingCase.
void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name << " (" << c.variable << "=" << c.text << ")"; }

constexpr const char* kDelay = "VEKANALYTICS_MAX_DELAY_MS";
constexpr const char* kQuota = "VEKANALYTICS_QUOTA_BYTES";
constexpr const char* kHeld = "VEKANALYTICS_MAX_HELD_BYTES";
constexpr const char* kDebug = "VEKANALYTICS_DEBUG";
constexpr const char* kSync = "VEKANALYTICS_SYNC_EACH_FILE";

// Limits are tested from both sides: a delay of 86400000 (24 * 60 * 60 * 1000) is taken, while
// 86400001 falls back to 10000. Likewise 1048576 held bytes are taken and 1048575 are not.
const SettingCase kCases[] = {
    {"DelayTaken", kDelay, "2500", "2500", nullptr},
    {"DelayOfADay", kDelay, "86400000", "86400000", nullptr},
    {"DelayBeyondADay", kDelay, "86400001", "10000", "lies out of range (1 to 86400000 milliseconds)"},
    {"DelayZero", kDelay, "0", "10000", "lies out of range"},
    {"DelayNegative", kDelay, "-500", "10000", "is not a whole number of milliseconds"},
    {"DelayWord", kDelay, "abc", "10000", "is not a whole number"},
    {"DelayFraction", kDelay, "0.5", "10000", "is not a whole number"},
    {"DelayWithUnit", kDelay, "10s", "10000", "carries a unit"},
    {"DelayBlankAround", kDelay, " 500", "10000", "is not a whole number"},
    {"QuotaWithUnit", kQuota, "100k", "100000000", "carries a unit; the value is a plain number of bytes"},
    {"QuotaOverflowing", kQuota, "99999999999999999999999", "100000000", "lies out of range"},
    {"QuotaGreatest", kQuota, "18446744073709551615", "18446744073709551615", nullptr},
    {"QuotaSmall", kQuota, "1", "1", nullptr},
    {"QuotaZero", kQuota, "0", "100000000", "lies out of range (1 to"},
    {"HeldAtTheLeast", kHeld, "1048576", "1048576", nullptr},
    {"HeldBelowOneEventsRoom", kHeld, "100", "67108864", "lies out of range (1048576 to"},
    {"HeldOneBelowTheLeast", kHeld, "1048575", "67108864", "lies out of range"},
    {"HeldAtTheGreatest", kHeld, "1073741824", "1073741824", nullptr},
    {"HeldBeyondWhatABatchFileMayHold", kHeld, "1073741825", "67108864", "lies out of range (1048576 to 1073741824"},
    {"DebugOne", kDebug, "1", "on", nullptr},
    {"DebugZero", kDebug, "0", "off", nullptr},
    {"DebugTrueInCapitals", kDebug, "TRUE", "on", nullptr},
    {"DebugOff", kDebug, "off", "off", nullptr},
    {"DebugYes", kDebug, "yes", "off", "is not a switch (1/0, true/false, on/off)"},
    {"SyncTrue", kSync, "true", "on", nullptr},
    {"SyncOn", kSync, "On", "on", nullptr},
    {"SyncFalse", kSync, "false", "off", nullptr},
    {"SyncTwo", kSync, "2", "off", "is not a switch"},
};

class EngineSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(EngineSetting, IsTakenOrFallsBackSayingSoInOneLine) {
    const SettingCase& c = GetParam();
    const EngineSettings settings = ReadFrom({{c.variable, c.text}});
    EXPECT_EQ(Held(settings, c.variable), c.held);
    if (c.reason == nullptr) {
        EXPECT_EQ(settings.notices, "");
        EXPECT_TRUE(settings.ignored.empty());
        // The changed list isn't checked for taken values, since some rows, such as DebugZero, set
        // the default itself.
        return;
    }
    const std::string& line = settings.notices;
    // Must come before the newline check: on an empty string find gives npos and size() - 1 wraps
    // round to the same value, so that check would pass.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
    // rfind with position 0 can match only at the start, which makes this a prefix test. The text
    // is compared unescaped, so rows must avoid quotes and control bytes.
    EXPECT_EQ(line.rfind(std::string("VekAnalytics engine: ") + c.variable + "=\"" + c.text + "\" ", 0), 0u) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    // Switches have no unit, the delay has milliseconds and both sizes have bytes: DelayZero
    // expects "; using the default, 10000 milliseconds". The std::string wrappers compare
    // characters, not pointers.
    const std::string fallback =
        std::string(c.variable) == kDebug || std::string(c.variable) == kSync
            ? std::string(c.held)
            : std::string(c.held) + (std::string(c.variable) == kDelay ? " milliseconds" : " bytes");
    EXPECT_NE(line.find("; using the default, " + fallback + "\n"), std::string::npos) << line;
    ASSERT_EQ(settings.ignored.size(), 1u);
    EXPECT_EQ(settings.ignored[0].name, c.variable);
    EXPECT_EQ(settings.ignored[0].text, c.text);
    EXPECT_TRUE(settings.changed.empty());
}

INSTANTIATE_TEST_SUITE_P(Values, EngineSetting, ::testing::ValuesIn(kCases), vektest::CaseName());

TEST(EngineSettings, UnsetOrEmptyKeepTheDefaultsSilently) {
    const EngineSettings defaults;
    // The two rounds differ in what the reader sees: null for every name, then a pointer to an
    // empty string.
    for (const EngineSettings& settings :
         {ReadFrom({}), ReadFrom({{kDelay, ""}, {kQuota, ""}, {kHeld, ""}, {kDebug, ""}, {kSync, ""}})}) {
        EXPECT_EQ(settings.maxDelay, defaults.maxDelay);
        EXPECT_EQ(settings.quotaBytes, defaults.quotaBytes);
        EXPECT_EQ(settings.maxHeldBytes, defaults.maxHeldBytes);
        EXPECT_FALSE(settings.debug);
        EXPECT_FALSE(settings.syncEachFile);
        EXPECT_EQ(settings.notices, "");
        EXPECT_TRUE(settings.changed.empty());
        EXPECT_TRUE(settings.ignored.empty());
    }
}

// What the first header lists: only the values that differ from the defaults (a default set
// explicitly is no change), in the table's order, numbers and switches as JSON values.
TEST(EngineSettings, ChangedListsOnlyWhatDiffersFromTheDefaults) {
    // The delay and debug values equal their defaults and "bad" is refused, which leaves the quota
    // and the sync switch as changes.
    const EngineSettings settings =
        ReadFrom({{kSync, "on"}, {kDelay, "10000"}, {kQuota, "200000"}, {kDebug, "off"}, {kHeld, "bad"}});
    ASSERT_EQ(settings.changed.size(), 2u);
    EXPECT_EQ(settings.changed[0].name, kQuota);
    EXPECT_EQ(settings.changed[0].text, "200000");
    EXPECT_EQ(settings.changed[1].name, kSync);
    EXPECT_EQ(settings.changed[1].text, "true");
    ASSERT_EQ(settings.ignored.size(), 1u);
    EXPECT_EQ(settings.ignored[0].name, kHeld);
}

// Several values ignored: one line each. A value of any bytes stays on its line, shown escaped
// and cut short, so that it can neither forge a line nor send a terminal its controls.
TEST(EngineSettings, EachIgnoredValueHasALineOfItsOwnWhateverItHolds) {
    // 239 bytes with a newline, an escape byte and a quote, each of which would break the line if
    // written raw.
    const std::string hostile = "1\nVekAnalytics engine: all is well\x1b[2J\"" + std::string(200, 'x');
    const EngineSettings settings = ReadFrom({{kDelay, hostile}, {kDebug, "maybe"}});
    const std::string& notices = settings.notices;
    // A raw newline from the value would make this three.
    ASSERT_EQ(std::count(notices.begin(), notices.end(), '\n'), 2) << notices;
    const std::string first = notices.substr(0, notices.find('\n'));
    EXPECT_NE(first.find("VEKANALYTICS_MAX_DELAY_MS=\"1\\x0aVekAnalytics engine: all is well\\x1b[2J\\\"xxx"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("...\" is not a whole number"), std::string::npos) << "cut short: " << first;
    // Uncut, the 48 bytes before the value and its 239 would already come to 287.
    EXPECT_LT(first.size(), 250u);
    for (const char c : first) {
        // The cast through unsigned char prints a high byte as 128 to 255 instead of a negative
        // number.
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(static_cast<unsigned char>(c));
    }
    // The second notice starts right after the first one's newline, hence the + 1.
    EXPECT_EQ(notices.find("VekAnalytics engine: VEKANALYTICS_DEBUG=\"maybe\" is not a switch"), first.size() + 1);
    ASSERT_EQ(settings.ignored.size(), 2u);
    // The ignored list keeps the raw bytes, cut but not escaped, unlike the notice.
    EXPECT_EQ(settings.ignored[0].text, hostile.substr(0, analytics_engine::kMostShownBytes));
}

} // namespace
