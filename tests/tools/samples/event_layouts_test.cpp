// The table of event layouts and the check of one event against it: a sample of every layout
// fits it, and an event changed by hand is a misfit with its reason.

#include "event_layouts.h"

#include "layout_samples.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>

namespace {

using layoutsamples::kSamples;
using layoutsamples::Parse;
using layoutsamples::Sample;
using vektools::CheckEvent;
using vektools::IsKnownAction;
using vektools::Json;
using vektools::Layout;
using vektools::Verdict;

// Gets its rows from kSamples and holds no state of its own, so the cases can run in any order or
// alone.
class LayoutSample : public ::testing::TestWithParam<Sample> {};

// Feeds a saved event through the check as it stands. The layout name matters as much as the fit:
// CallersEvent4 has the action "Restore" with button tags and must still come back as "caller's
// event", not as a cloud layout.
TEST_P(LayoutSample, FitsItsLayout) {
    const Json event = Parse(GetParam().event);
    const Verdict verdict = CheckEvent(event);
    // Not being a misfit is enough here, because a caller may use an action word outside the known
    // ones, and such an event gets the kind UnknownAction although its shape is right.
    EXPECT_NE(verdict.kind, Verdict::Kind::Misfit) << verdict.reason;
    EXPECT_EQ(verdict.layout, GetParam().layout) << verdict.reason;
    // Words of the library's own layouts are never reported as unknown.
    EXPECT_EQ(verdict.kind == Verdict::Kind::UnknownAction, !IsKnownAction(event["action"].get<std::string>()));
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    // "caller's event" and "caller's event with data" both give 0 and expect callers to be true,
    // while "cloud step" gives npos and expects false.
    EXPECT_EQ(verdict.callers, std::string(GetParam().layout).rfind("caller's event", 0) == 0);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, LayoutSample, ::testing::ValuesIn(kSamples), vektest::CaseName());

// Goes from the layout table to the samples, so a layout added to the table without a row in
// kSamples fails here by name.
TEST(LayoutTable, EveryLayoutHasASampleAndSortedKeys) {
    // Several rows can share a layout, such as JobGroup1 and JobGroup2. The set folds them into
    // one entry, so a count of 1 below means at least one sample.
    std::set<std::string> sampled;
    for (const Sample& sample : kSamples) {
        sampled.insert(sample.layout);
    }
    for (const Layout& layout : vektools::EventLayouts()) {
        EXPECT_EQ(sampled.count(layout.name), 1u) << "no sample of " << layout.name;
        // front() needs a layout with at least one root key.
        EXPECT_EQ(layout.rootKeys.front(), "action") << layout.name;
        // A layout that lists "tags" once among its root keys must describe exactly one form of
        // tags, and a layout without that key must describe none. std::count returns a signed
        // number, hence the cast before it is compared with size().
        EXPECT_EQ(static_cast<std::size_t>(std::count(layout.rootKeys.begin(), layout.rootKeys.end(), "tags")),
                  layout.tags.size())
            << layout.name;
    }
}

// An event of a layout, changed by hand, and what the check must say about it.
struct Change {
    // Shown in failure messages, and different in each row.
    const char* name;
    // The event as one line of JSON. It has to parse, since the fault sought is in the layout and
    // not in the syntax.
    const char* event;
    // A piece of the expected reason, not the whole text, so the wording around it can change
    // without touching the row.
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Change.
// Without it a failing case would print the struct's raw bytes.
void PrintTo(const Change& change, std::ostream* out) { *out << change.name << ": " << change.event; }

// Key order counts, so moving a key is a fault as much as dropping one. Items in reasons are
// counted from 1: in ["click",1] the number is item 2. The timestamp 18446744073709551615 is
// 2^64-1, which an unsigned 64-bit integer holds but a signed one, ending at 2^63-1, does not.
// ServerKeysReorderedByACallersTags also lacks most data keys, yet the reason expected is the one
// about the root keys.
const Change kChanges[] = {
    {"CountAsANumber",
     R"({"action":"AddLocationAction","data":{"path":"P","prettyName":"N","totalLocationCount":3},"tags":["archiveManager"],"timestamp":1})",
     R"("data" "totalLocationCount" is an integer, not a string)"},
    {"ExtraDataKey",
     R"({"action":"SignIn","data":{"result":"Success","status":"Finished","touchPoint":"PelixBlade","x":"1"},"tags":["vekzuconnection"],"timestamp":1})",
     R"("data" keys are ("result", "status", "touchPoint", "x"))"},
    {"DataKeysReordered",
     R"({"action":"LocationJobCount","data":{"location":"L","count":"1"},"tags":["archiveManager"],"timestamp":1})",
     "are not in ascending order"},
    {"RootKeysReordered",
     R"({"action":"add server","data":{"codebase":"","name":"","oem":"","productSiebelId":"","serialNumber":"","type":"","version":""},"tags":["click"],"timestamp":1})",
     R"(the root keys are ("action", "data", "tags") where ("action", "tags", "data"))"},
    {"TimestampAsText", R"({"action":"Print","tags":["click","button"],"timestamp":"1714557600000"})",
     R"("timestamp" is a string, not an integer)"},
    {"FractionalTimestamp", R"({"action":"Print","tags":["click","button"],"timestamp":1.5})",
     R"("timestamp" is a fractional number)"},
    {"TimestampBeyond64Bits", R"({"action":"Print","tags":[],"timestamp":18446744073709551615})", "beyond 64 bits"},
    {"TimestampNotLast", R"({"action":"Print","timestamp":1,"tags":[]})", R"(the last key is "tags")"},
    {"ActionNotFirst", R"({"tags":[],"action":"Print","timestamp":1})", R"(the first key is "tags")"},
    {"ActionNotAString", R"({"action":7,"tags":[],"timestamp":1})", R"("action" is an integer)"},
    {"NotAnObject", R"(["action","Print"])", "is an array, not an object"},
    {"TagNotAString", R"({"action":"Print","tags":["click",1],"timestamp":1})", R"("tags" item 2 is an integer)"},
    {"UpdaterKeyMissing",
     R"({"action":"Pelix Update","data":{"kind":"PelixSilentPatch","model":"","oem":"","productID":"","result":"","serialNumber":""},"timestamp":1})",
     R"("data" keys are ("kind", "model", "oem", "productID", "result", "serialNumber") where)"},
    {"HealthKeyMissing",
     R"({"action":"pelix health status update","tags":["pelix health status"],"data":{"codebase":"","healthStatus":"","oem":"","productSiebelId":"","serialNumber":""},"timestamp":1})",
     R"("data" lacks "version")"},
    {"CloudValueAsANumber",
     R"({"action":"SignIn","data":{"result":"Success","status":2},"tags":["vekzuconnection"],"timestamp":1})",
     R"("data" "status" is an integer, not a string)"},
    {"CloudTagsAdded",
     R"({"action":"SignIn","tags":["vekzuconnection"],"data":{"result":"Success","status":"Finished"},"timestamp":1})",
     "the root keys are"},
    {"AdvancedSearchWithoutClick", R"({"action":"advanced search","tags":["site:A","click"],"data":[],"timestamp":1})",
     R"("tags" item 1 is "site:A" where "click" is expected)"},
    {"CriterionKeyMissing",
     R"({"action":"advanced search","tags":["click"],"data":[{"column":"a","query":"c"}],"timestamp":1})",
     R"("data" item 1 keys are ("column", "query"))"},
    {"StatusKeyRenamed",
     R"({"action":"ArchiveManagerStatusChange","data":{"enable":"1"},"tags":["archiveManager","enabled"],"timestamp":1})",
     R"("data" keys are ("enable") where ("enabled") is expected)"},
    {"SignOnKeyAdded",
     R"({"action":"LoginLaunch","data":{"result":"","window":""},"tags":["sso","click","site:A"],"timestamp":1})",
     R"("data" keys are ("result", "window"))"},
    {"ServerKeysReorderedByACallersTags",
     R"({"action":"remove server","data":{"codebase":""},"tags":["click"],"timestamp":1})", "the root keys are"},
    {"HealthWithDataFirst",
     R"({"action":"pelix health status update","data":{"codebase":"","healthStatus":"","oem":"","productSiebelId":"","serialNumber":"","version":""},"tags":["pelix health status"],"timestamp":1})",
     "the root keys are"},
    {"UnknownWordUnknownShape", R"({"action":"Print","extra":"x","tags":[],"timestamp":1})", "the root keys are"},
    {"CallersDataNotStrings", R"({"action":"Print","data":{"a":["x"]},"tags":[],"timestamp":1})",
     R"("data" "a" is an array, not a string)"},
    {"CallersEmptyData", R"({"action":"Print","data":[],"tags":[],"timestamp":1})", R"("data" is an array)"},
};

class ChangedEvent : public ::testing::TestWithParam<Change> {};

// Checks the reason as well as the kind, since an event could be rejected for a fault other than
// the one its row introduces.
TEST_P(ChangedEvent, IsAMisfitWithItsReason) {
    const Verdict verdict = CheckEvent(Parse(GetParam().event));
    EXPECT_EQ(verdict.kind, Verdict::Kind::Misfit) << GetParam().name;
    EXPECT_NE(verdict.reason.find(GetParam().reason), std::string::npos) << GetParam().name << ": " << verdict.reason;
}

INSTANTIATE_TEST_SUITE_P(ByHand, ChangedEvent, ::testing::ValuesIn(kChanges), vektest::CaseName());

} // namespace
