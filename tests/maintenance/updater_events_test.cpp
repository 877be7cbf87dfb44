#include "support/recorded_events.h"

#include "VekAnalytics/Maintenance.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <thread>

namespace {

using eventtext::Entry;
using eventtext::Keys;
using eventtext::Named;
using eventtext::StringEntries;
using VekAnalytics::UpdaterUsageData;

// Every base field set to a text naming it, so that the tables show which field lands under
// which key, and that the fields an event leaves out really stay out.
template <class Record>
Record Filled() {
    // Works for any record type that has the base fields and both setters. The kind and the result
    // are the same whatever the type, which is why each table row expects "PelixAPI" and
    // "installError", even the row for a silent patch.
    Record r;
    r.model = "M";
    r.oem = "O";
    r.codebase = "C";
    r.serialNumber = "S";
    r.productID = "P";
    r.pelixAPIInstalledVersion = "apiInst";
    r.pelixAPIAvailableVersion = "apiAvail";
    r.duration = 42;
    r.SetType(UpdaterUsageData::PelixAPI);
    r.SetResult(UpdaterUsageData::InstallError);
    return r;
}

// Adds the three connector fields to the filled base. The texts start with "qor" where the base
// versions start with "api", so a mix-up between the two pairs of versions is visible.
VekAnalytics::PelixQorInstallUsageData FilledQor() {
    auto r = Filled<VekAnalytics::PelixQorInstallUsageData>();
    r.pelixQorInstalledVersion = "qorInst";
    r.pelixQorAvailableVersion = "qorAvail";
    r.updatedQorViaOnboarding = "yes";
    return r;
}

// The lists have two, one and three items with different first letters, so neither a swapped list
// nor a lost item can go unnoticed.
VekAnalytics::PelixPatchesUpdaterUsageData FilledPatches() {
    auto r = Filled<VekAnalytics::PelixPatchesUpdaterUsageData>();
    r.installedPatches = {"i1", "i2"};
    r.availablePatches = {"a1"};
    r.installingPatches = {"n1", "n2", "n3"};
    return r;
}

// This record takes two lists, and its table row accordingly expects no "installingPatches" key.
VekAnalytics::PelixPatchesInstallationInfoData FilledPatchInfo() {
    auto r = Filled<VekAnalytics::PelixPatchesInstallationInfoData>();
    r.installedPatches = {"i1", "i2"};
    r.availablePatches = {"a1"};
    return r;
}

// The record's action goes into the event's data as "quarantine" and is separate from the event's
// own top-level action, which stays "Pelix Update".
VekAnalytics::PelixSecurityPatchUsageData FilledSecurity() {
    auto r = Filled<VekAnalytics::PelixSecurityPatchUsageData>();
    r.action = "quarantine";
    return r;
}

// Only patchFile is added; the versions, the codebase and the duration set by the base filler must
// not appear in this event.
VekAnalytics::PelixSilentPatchUsageData FilledSilent() {
    auto r = Filled<VekAnalytics::PelixSilentPatchUsageData>();
    r.patchFile = "fix.pkg";
    return r;
}

// The function objects hide the record type, so one table can hold rows for different types. They
// also delay the send until the test body runs, when the fixture has prepared the engine; building
// the table sends nothing.
struct EventCase {
    const char* name;
    std::function<void()> sendFilled;
    std::function<void()> sendDefault;
    std::vector<Entry> expectedData; // for the filled record
};

void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

// Record is named at compile time, so the send call resolves to the overload for exactly that
// type. A fresh default record is made on every call.
template <class Record>
std::function<void()> SendDefault() {
    return [] { VekAnalytics::SendUpdaterUsageData(Record()); };
}

// The table is a local static, built on the first call, so the instantiation below can use it
// during start-up without depending on the order of other globals. Expected entries are in byte
// order, capitals first: "PelixAPIInstalledVersion" stands before "codebase". The available
// interface version is recorded as "PelixAPIInstallingVersion" by the Api event but as
// "PelixAPIAvailableVersion" by the two patch list events.
const std::vector<EventCase>& EventCases() {
    static const std::vector<EventCase> cases = {
        {"Api",
         [] { VekAnalytics::SendUpdaterUsageData(Filled<VekAnalytics::PelixAPIUpdaterUsageData>()); },
         SendDefault<VekAnalytics::PelixAPIUpdaterUsageData>(),
         {Named("PelixAPIInstalledVersion", "apiInst"), Named("PelixAPIInstallingVersion", "apiAvail"),
          Named("codebase", "C"), Named("duration", "42"), Named("kind", "PelixAPI"), Named("model", "M"),
          Named("oem", "O"), Named("productID", "P"), Named("result", "installError"), Named("serialNumber", "S")}},
        // The connector event records no interface version although the record holds both.
        {"Connector",
         [] { VekAnalytics::SendUpdaterUsageData(FilledQor()); },
         SendDefault<VekAnalytics::PelixQorInstallUsageData>(),
         {Named("codebase", "C"), Named("duration", "42"), Named("kind", "PelixAPI"), Named("model", "M"),
          Named("oem", "O"), Named("pelixQorAvailableVersion", "qorAvail"),
          Named("pelixQorInstalledVersion", "qorInst"), Named("productID", "P"), Named("result", "installError"),
          Named("serialNumber", "S"), Named("updatedQorViaOnboarding", "yes")}},
        {"Patches",
         [] { VekAnalytics::SendUpdaterUsageData(FilledPatches()); },
         SendDefault<VekAnalytics::PelixPatchesUpdaterUsageData>(),
         {Named("PelixAPIAvailableVersion", "apiAvail"), Named("PelixAPIInstalledVersion", "apiInst"),
          Named("availablePatches", "a1"), Named("codebase", "C"), Named("duration", "42"),
          Named("installedPatches", "i1,i2"), Named("installingPatches", "n1,n2,n3"), Named("kind", "PelixAPI"),
          Named("model", "M"), Named("oem", "O"), Named("productID", "P"), Named("result", "installError"),
          Named("serialNumber", "S")}},
        {"PatchInfo",
         [] { VekAnalytics::SendUpdaterUsageData(FilledPatchInfo()); },
         SendDefault<VekAnalytics::PelixPatchesInstallationInfoData>(),
         {Named("PelixAPIAvailableVersion", "apiAvail"), Named("PelixAPIInstalledVersion", "apiInst"),
          Named("availablePatches", "a1"), Named("codebase", "C"), Named("duration", "42"),
          Named("installedPatches", "i1,i2"), Named("kind", "PelixAPI"), Named("model", "M"), Named("oem", "O"),
          Named("productID", "P"), Named("result", "installError"), Named("serialNumber", "S")}},
        // No "codebase" and no "duration", although the record holds both.
        {"Security",
         [] { VekAnalytics::SendUpdaterUsageData(FilledSecurity()); },
         SendDefault<VekAnalytics::PelixSecurityPatchUsageData>(),
         {Named("action", "quarantine"), Named("kind", "PelixAPI"), Named("model", "M"), Named("oem", "O"),
          Named("productID", "P"), Named("result", "installError"), Named("serialNumber", "S")}},
        {"Silent",
         [] { VekAnalytics::SendUpdaterUsageData(FilledSilent()); },
         SendDefault<VekAnalytics::PelixSilentPatchUsageData>(),
         {Named("kind", "PelixAPI"), Named("model", "M"), Named("oem", "O"), Named("patchFile", "fix.pkg"),
          Named("productID", "P"), Named("result", "installError"), Named("serialNumber", "S")}},
    };
    return cases;
}

class UpdaterEvent : public eventtext::CommonTagsHeldTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(UpdaterEvent, RecordsExactlyItsKeysAndNoTagsEvenWithCommonTags) {
    GetParam().sendFilled();

    const AnalyticsNode event = eventtext::OnlyEventNode();
    EXPECT_EQ(Keys(event), (std::vector<std::string>{"action", "data", "timestamp"}));
    // Follows from the key list above, but names the rule on its own: the common tags held by the
    // engine do not reach updater events.
    EXPECT_EQ(event.find("tags"), nullptr);
    EXPECT_EQ(event.find("action")->stringValue(), "Pelix Update");
    EXPECT_EQ(StringEntries(*event.find("data")), GetParam().expectedData);
}

// Every key is present for an untouched record: all texts empty, the duration "0".
TEST_P(UpdaterEvent, DefaultRecordGivesEveryKeyEmptyButTheDuration) {
    GetParam().sendDefault();

    // The expected list is derived from the filled row, so the keys and their order must be the
    // same for both records. An entry "kind" = "PelixAPI" becomes "kind" = "", and "duration" =
    // "42" becomes "duration" = "0". A new key in a row is therefore covered here without further
    // work.
    std::vector<Entry> expected = GetParam().expectedData;
    for (Entry& entry : expected) {
        entry.value = entry.key == "duration" ? "0" : "";
    }
    EXPECT_EQ(StringEntries(*eventtext::OnlyEventNode().find("data")), expected);
}

TEST_P(UpdaterEvent, NothingIsRecordedOrTouchedWhileTheSwitchIsOff) {
    // Hands over the stored function itself, not its result, so the send happens inside the
    // helper.
    eventtext::ExpectNothingWhileOff(GetParam().sendFilled);
}

INSTANTIATE_TEST_SUITE_P(Events, UpdaterEvent, ::testing::ValuesIn(EventCases()), vektest::CaseName());

// ---- Patch lists -------------------------------------------------------------------------

using List = std::vector<std::string>;

// patch-1,patch-2,...,patch-n, built item by item.
List LongList(int n) {
    // Numbering starts at 1, and n = 0 gives an empty list.
    List items;
    for (int i = 1; i <= n; ++i) {
        items.push_back("patch-" + std::to_string(i));
    }
    return items;
}

// Builds the expected text without the list, so that it does not repeat the joining under test.
// For n = 3 the loop adds ",patch-2" and ",patch-3" to "patch-1". The first item is there before
// the loop, so n must be at least 1 to match LongList.
std::string LongListJoined(int n) {
    std::string joined = "patch-1";
    for (int i = 2; i <= n; ++i) {
        joined += ",patch-" + std::to_string(i);
    }
    return joined;
}

// Holds the three lists and the text expected for each. Joining adds nothing but commas and
// escapes none: {"c", "d,e"} gives "c,d,e", just as three items would, and an empty list and a
// list of one empty item both give "".
struct ListsCase {
    const char* name;
    List installed, available, installing;
    std::string installedJoined, availableJoined, installingJoined;
};

void PrintTo(const ListsCase& c, std::ostream* out) { *out << c.name; }

class PatchLists : public eventtext::CommonTagsHeldTest, public ::testing::WithParamInterface<ListsCase> {
protected:
    static std::string Value(const AnalyticsNode& event, const std::string& key) {
        const AnalyticsNode* value = event.find("data")->find(key);
        EXPECT_NE(value, nullptr) << key;
        return value != nullptr ? value->stringValue() : "<missing>";
    }
};

// The lists go through one stream in the order installed, available, installing: nothing of
// one list may reach the next.
TEST_P(PatchLists, AreJoinedByCommasOneListAtATime) {
    const ListsCase& c = GetParam();
    VekAnalytics::PelixPatchesUpdaterUsageData patches;
    patches.installedPatches = c.installed;
    patches.availablePatches = c.available;
    patches.installingPatches = c.installing;
    // The second record type gets the same lists, without the installing one, so both senders are
    // held to the same joined texts.
    VekAnalytics::PelixPatchesInstallationInfoData info;
    info.installedPatches = c.installed;
    info.availablePatches = c.available;

    VekAnalytics::SendUpdaterUsageData(patches);
    VekAnalytics::SendUpdaterUsageData(info);

    const std::vector<AnalyticsNode> events = recording::Events();
    // Has to be an ASSERT, since the lines below index both events. They stand in sending order:
    // the updater record first, the installation info second.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(Value(events[0], "installedPatches"), c.installedJoined);
    EXPECT_EQ(Value(events[0], "availablePatches"), c.availableJoined);
    EXPECT_EQ(Value(events[0], "installingPatches"), c.installingJoined);
    EXPECT_EQ(Value(events[1], "installedPatches"), c.installedJoined);
    EXPECT_EQ(Value(events[1], "availablePatches"), c.availableJoined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchLists,
    ::testing::Values(
        ListsCase{"AllEmpty", {}, {}, {}, "", "", ""},
        ListsCase{"OneItemEach", {"KB1"}, {"KB2"}, {"KB3"}, "KB1", "KB2", "KB3"},
        ListsCase{"SeveralItems", {"a", "b", "c"}, {"d", "e"}, {"f"}, "a,b,c", "d,e", "f"},
        ListsCase{"EmptyItems", {"", ""}, {"x", "", "y"}, {""}, ",", "x,,y", ""},
        ListsCase{"ItemHoldingAComma", {"a,b"}, {"c", "d,e"}, {","}, "a,b", "c,d,e", ","},
        ListsCase{"LongListThenEmpty", LongList(500), {}, {"z"}, LongListJoined(500), "", "z"},
        ListsCase{"LongListThenShort", LongList(300), {"q"}, LongList(2), LongListJoined(300), "q", "patch-1,patch-2"}),
    vektest::CaseName());

// ---- Durations ---------------------------------------------------------------------------

struct DurationCase {
    // Signed and 64 bits wide, so a row can hold negative values and both ends of the range.
    std::int64_t duration;
    const char* text;
};

// The lowest value has no positive counterpart in 64 bits, so a conversion that negates first and
// then writes digits would overflow on it. The row for 1000000 would show digit grouping or an
// exponent.
const DurationCase kDurationCases[] = {
    {0, "0"},
    {-25, "-25"},
    {7, "7"},
    {1000000, "1000000"},
    {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
    {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
};

class UpdaterDuration : public eventtext::CommonTagsHeldTest {};

// Each of the four events that record a duration.
TEST_F(UpdaterDuration, IsRecordedAsPlainDecimalText) {
    for (const DurationCase& c : kDurationCases) {
        // Each round counts its own events. Without the reset the second round would find eight
        // events instead of four, and the ASSERT would end the test.
        recording::Reset();
        VekAnalytics::PelixAPIUpdaterUsageData api;
        VekAnalytics::PelixQorInstallUsageData qor;
        VekAnalytics::PelixPatchesUpdaterUsageData patches;
        VekAnalytics::PelixPatchesInstallationInfoData info;
        // The chained assignment gives all four records the same value; every other field stays at
        // its default.
        api.duration = qor.duration = patches.duration = info.duration = c.duration;

        VekAnalytics::SendUpdaterUsageData(api);
        VekAnalytics::SendUpdaterUsageData(qor);
        VekAnalytics::SendUpdaterUsageData(patches);
        VekAnalytics::SendUpdaterUsageData(info);

        const std::vector<AnalyticsNode> events = recording::Events();
        ASSERT_EQ(events.size(), 4u);
        for (const AnalyticsNode& event : events) {
            // The failing number is printed because one test covers the whole table.
            EXPECT_EQ(event.find("data")->find("duration")->stringValue(), c.text) << c.duration;
        }
    }
}

// ---- Threads -----------------------------------------------------------------------------

class UpdaterThreads : public eventtext::CommonTagsHeldTest {};

// Eight threads send 50 records each, 400 events in all. Their order across threads is not fixed,
// so the events are matched by serialNumber, which carries the thread's number, and not by index.
TEST_F(UpdaterThreads, PatchEventsFromManyThreadsKeepTheirOwnLists) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value: the loop goes on changing it while earlier threads run, and a
        // reference would give them a wrong or vanished number.
        threads.emplace_back([t] {
            for (int round = 0; round < kRounds; ++round) {
                VekAnalytics::PelixPatchesUpdaterUsageData record;
                record.serialNumber = std::to_string(t);
                record.installedPatches = {"t" + std::to_string(t), "r" + std::to_string(round)};
                // The empty list stands between two filled ones, so text left over from the first
                // list or from another thread would show up here.
                record.availablePatches = {};
                record.installingPatches = {"t" + std::to_string(t)};
                VekAnalytics::SendUpdaterUsageData(record);
            }
        });
    }
    for (std::thread& thread : threads) {
        // Every thread must be joined before the events are read, so that all sends are complete.
        // Destroying a std::thread that is still joinable would also end the program.
        thread.join();
    }

    const std::vector<AnalyticsNode> events = recording::Events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kRounds));
    std::map<std::string, int> perThread;
    for (const AnalyticsNode& event : events) {
        const AnalyticsNode& data = *event.find("data");
        const std::string thread = data.find("serialNumber")->stringValue();
        const std::string installed = data.find("installedPatches")->stringValue();
        // Compares only the start of the text, because the round differs from event to event. For
        // thread "3" the length is 1 + 2 = 3 characters, so "t3,r17" is compared with "t3,".
        EXPECT_EQ(installed.compare(0, thread.size() + 2, "t" + thread + ","), 0) << installed;
        EXPECT_EQ(data.find("availablePatches")->stringValue(), "");
        EXPECT_EQ(data.find("installingPatches")->stringValue(), "t" + thread);
        ++perThread[thread];
    }
    // The total alone could hide one thread's event recorded in place of another's, so the count
    // for each thread is checked too.
    EXPECT_EQ(perThread.size(), static_cast<std::size_t>(kThreads));
    for (const auto& entry : perThread) {
        EXPECT_EQ(entry.second, kRounds) << "thread " << entry.first;
    }
}

} // namespace
