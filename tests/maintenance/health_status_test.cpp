/*
 * Checks how a health status report becomes one recorded analytics event. Each test that records
 * fills a report, passes it to the update call, then reads back the single event as a node and
 * compares its keys and string children in order. The central rule is the merge under "data": six
 * fixed keys are present even when their fields are empty, extra entries are sorted in among them
 * by byte value, and a fixed field beats an extra entry with the same key. The tests share a
 * fixture that holds common tags in the engine.
 */
#include "support/recorded_events.h"

#include "VekAnalytics/Maintenance.h"

namespace {

using eventtext::Entry;
using eventtext::Keys;
using eventtext::Named;
using eventtext::StringEntries;
using eventtext::Unnamed;

class HealthStatusEvent : public eventtext::CommonTagsHeldTest {};

// Gives every fixed field its own non-empty value, so a value under the wrong key shows up in a
// comparison. The additional data stays empty for the caller to fill.
VekAnalytics::PelixHealthStatusAnalyticsData FilledReport() {
    VekAnalytics::PelixHealthStatusAnalyticsData report;
    report.version = "5.2.1";
    report.codebase = "cb-7";
    report.oem = "OemX";
    report.serialNumber = "SN0042";
    report.productSiebelId = "PS-9";
    report.healthStatus = "degraded";
    return report;
}

TEST_F(HealthStatusEvent, TagsComeBeforeDataAndHoldOnlyTheCategoryWord) {
    VekAnalytics::UpdatePelixHealthStatusAnalytics(FilledReport());

    const AnalyticsNode event = eventtext::OnlyEventNode();
    EXPECT_EQ(Keys(event), (std::vector<std::string>{"action", "tags", "data", "timestamp"}));
    EXPECT_EQ(event.find("action")->stringValue(), "pelix health status update");
    // The engine holds common tags (fixture); this event does not carry them.
    EXPECT_EQ(StringEntries(*event.find("tags")), std::vector<Entry>{Unnamed("pelix health status")});
    // Only the kind is checked here, so the test does not depend on the time at which it runs.
    EXPECT_EQ(event.find("timestamp")->kind(), AnalyticsNode::Kind::Integer);
}

TEST_F(HealthStatusEvent, AllEmptyReportGivesTheSixFixedKeysInByteOrder) {
    VekAnalytics::UpdatePelixHealthStatusAnalytics(VekAnalytics::PelixHealthStatusAnalyticsData());

    // Comparing the whole list, not single lookups, makes a dropped empty field, an additional key
    // or a changed order fail the test.
    EXPECT_EQ(StringEntries(*eventtext::OnlyEventNode().find("data")),
              (std::vector<Entry>{Named("codebase", ""), Named("healthStatus", ""), Named("oem", ""),
                                  Named("productSiebelId", ""), Named("serialNumber", ""), Named("version", "")}));
}

// One merge case: the extra entries put into a filled report, and the complete "data" list
// expected from it, fixed keys included. The map holds each extra key once and sorts it, so the
// order in which a case lists its extras has no effect.
struct ExtraEntriesCase {
    const char* name;
    std::map<std::string, std::string> additionalData;
    std::vector<Entry> expectedData;
};

void PrintTo(const ExtraEntriesCase& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from the test base class, so the parameter comes in through
// WithParamInterface. This keeps the held common tags for every case.
class HealthStatusExtraEntries : public HealthStatusEvent, public ::testing::WithParamInterface<ExtraEntriesCase> {};

TEST_P(HealthStatusExtraEntries, MergeIntoTheFixedKeysInByteOrder) {
    VekAnalytics::PelixHealthStatusAnalyticsData report = FilledReport();
    report.additionalData = GetParam().additionalData;

    VekAnalytics::UpdatePelixHealthStatusAnalytics(report);

    EXPECT_EQ(StringEntries(*eventtext::OnlyEventNode().find("data")), GetParam().expectedData);
}

// The expected size follows from the key overlap: four new keys give 6 + 4 = 10 entries, while
// seven extras of which six match fixed keys give 6 + 1 = 7, with only "uptime" added. An empty
// key sorts before everything, even the capital in "Build", and is expected as an unnamed child.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthStatusExtraEntries,
    ::testing::Values(
        ExtraEntriesCase{"None",
                         {},
                         {Named("codebase", "cb-7"), Named("healthStatus", "degraded"), Named("oem", "OemX"),
                          Named("productSiebelId", "PS-9"), Named("serialNumber", "SN0042"),
                          Named("version", "5.2.1")}},
        // A capital sorts before every fixed key, "url" between "serialNumber" and "version",
        // "zone" after all of them, "ip" between "healthStatus" and "oem".
        ExtraEntriesCase{"BeforeBetweenAndAfter",
                         {{"url", "https://srv"}, {"Build", "b12"}, {"zone", "z"}, {"ip", "10.0.0.1"}},
                         {Named("Build", "b12"), Named("codebase", "cb-7"), Named("healthStatus", "degraded"),
                          Named("ip", "10.0.0.1"), Named("oem", "OemX"), Named("productSiebelId", "PS-9"),
                          Named("serialNumber", "SN0042"), Named("url", "https://srv"), Named("version", "5.2.1"),
                          Named("zone", "z")}},
        ExtraEntriesCase{"EmptyKeyComesFirstUnnamed",
                         {{"", "anonymous"}, {"Build", "b12"}},
                         {Unnamed("anonymous"), Named("Build", "b12"), Named("codebase", "cb-7"),
                          Named("healthStatus", "degraded"), Named("oem", "OemX"), Named("productSiebelId", "PS-9"),
                          Named("serialNumber", "SN0042"), Named("version", "5.2.1")}},
        ExtraEntriesCase{"UnderEveryFixedKeyTheFieldWins",
                         {{"version", "0.0"},
                          {"codebase", "other"},
                          {"oem", "other"},
                          {"serialNumber", "other"},
                          {"productSiebelId", "other"},
                          {"healthStatus", "ok"},
                          {"uptime", "12d"}},
                         {Named("codebase", "cb-7"), Named("healthStatus", "degraded"), Named("oem", "OemX"),
                          Named("productSiebelId", "PS-9"), Named("serialNumber", "SN0042"), Named("uptime", "12d"),
                          Named("version", "5.2.1")}}),
    vektest::CaseName());

// The report is shared with the client field by field: filled in declaration order, each value
// must land under its own key.
TEST_F(HealthStatusEvent, FieldsInDeclarationOrderLandUnderTheirKeys) {
    // The values go in by position, and each starts with its position number. If two string fields
    // traded places in the struct, this would still compile, but "1-version" would then turn up
    // under another key. The extra key "7" sorts first because digits come before letters in byte
    // order.
    const VekAnalytics::PelixHealthStatusAnalyticsData report{"1-version",      "2-codebase",        "3-oem",
                                                              "4-serialNumber", "5-productSiebelId", "6-healthStatus",
                                                              {{"7", "extra"}}};

    VekAnalytics::UpdatePelixHealthStatusAnalytics(report);

    EXPECT_EQ(StringEntries(*eventtext::OnlyEventNode().find("data")),
              (std::vector<Entry>{Named("7", "extra"), Named("codebase", "2-codebase"),
                                  Named("healthStatus", "6-healthStatus"), Named("oem", "3-oem"),
                                  Named("productSiebelId", "5-productSiebelId"),
                                  Named("serialNumber", "4-serialNumber"), Named("version", "1-version")}));
}

TEST_F(HealthStatusEvent, EmptyFieldStillWinsOverAnExtraEntryUnderItsKey) {
    VekAnalytics::PelixHealthStatusAnalyticsData report;
    report.additionalData = {{"version", "9.9"}};

    VekAnalytics::UpdatePelixHealthStatusAnalytics(report);

    const AnalyticsNode event = eventtext::OnlyEventNode();
    const AnalyticsNode* data = event.find("data");
    // Stops the test here if "data" is missing, since the next lines dereference the pointer.
    ASSERT_NE(data, nullptr);
    // Six children, not seven, show that the extra "version" was not added as a second entry; the
    // empty text below shows which of the two values was kept.
    EXPECT_EQ(data->size(), 6u);
    EXPECT_EQ(data->find("version")->stringValue(), "");
}

TEST_F(HealthStatusEvent, NothingIsRecordedOrTouchedWhileTheSwitchIsOff) {
    // The update is passed as a callable, so the helper controls when it runs relative to the
    // switch.
    eventtext::ExpectNothingWhileOff([] { VekAnalytics::UpdatePelixHealthStatusAnalytics(FilledReport()); });
}

} // namespace
