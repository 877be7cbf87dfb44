#include "VekAnalytics/Maintenance.h"
#include "event_layouts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using VekAnalytics::UpdaterUsageData;

// Every field of a record, the own fields of its class included, in comparable form.
struct Snapshot {
    // Holds the nine base texts first, with the kind and the result as the last two, then the
    // record's own texts. Comparison goes by position, so snapshots are only meaningful between
    // records of the same type.
    std::vector<std::string> strings;
    std::vector<std::vector<std::string>> lists;
    std::int64_t duration = 0;

    bool operator==(const Snapshot& other) const {
        return strings == other.strings && lists == other.lists && duration == other.duration;
    }
};

// Texts longer than any short-string buffer, so that a move really hands over memory.
std::string Long(const std::string& text) { return text + std::string(40, '#'); }

// The base record and the interface update record have no fields of their own.
void AddOwn(Snapshot&, const UpdaterUsageData&) {}
void AddOwn(Snapshot& s, const VekAnalytics::PelixQorInstallUsageData& r) {
    s.strings.insert(s.strings.end(),
                     {r.pelixQorInstalledVersion, r.pelixQorAvailableVersion, r.updatedQorViaOnboarding});
}
void AddOwn(Snapshot& s, const VekAnalytics::PelixPatchesInstallationInfoData& r) {
    s.lists.insert(s.lists.end(), {r.installedPatches, r.availablePatches});
}
void AddOwn(Snapshot& s, const VekAnalytics::PelixPatchesUpdaterUsageData& r) {
    s.lists.insert(s.lists.end(), {r.installedPatches, r.availablePatches, r.installingPatches});
}
void AddOwn(Snapshot& s, const VekAnalytics::PelixSecurityPatchUsageData& r) { s.strings.push_back(r.action); }
void AddOwn(Snapshot& s, const VekAnalytics::PelixSilentPatchUsageData& r) { s.strings.push_back(r.patchFile); }

// Chosen by static type like AddOwn; the record without own fields ends up here and is left as it
// is.
void FillOwn(UpdaterUsageData&) {}
// Long and short texts are mixed on purpose, since a string may keep a short text inside the
// object and a long one on the heap, and the two are moved in different ways.
void FillOwn(VekAnalytics::PelixQorInstallUsageData& r) {
    r.pelixQorInstalledVersion = Long("qor-installed");
    r.pelixQorAvailableVersion = "q2";
    r.updatedQorViaOnboarding = "true";
}
void FillOwn(VekAnalytics::PelixPatchesInstallationInfoData& r) {
    r.installedPatches = {Long("KB1"), "KB2"};
    r.availablePatches = {"KB3"};
}
// Each list has a different length or content, so lists exchanged by a copy or a move would change
// the snapshot.
void FillOwn(VekAnalytics::PelixPatchesUpdaterUsageData& r) {
    r.installedPatches = {Long("KB1"), "KB2"};
    r.availablePatches = {"KB3"};
    r.installingPatches = {"KB4", Long("KB5")};
}
void FillOwn(VekAnalytics::PelixSecurityPatchUsageData& r) { r.action = Long("apply"); }
void FillOwn(VekAnalytics::PelixSilentPatchUsageData& r) { r.patchFile = Long("patch.bin"); }

template <class Record>
Snapshot SnapshotOf(const Record& r) {
    Snapshot s;
    s.strings = {r.model,
                 r.oem,
                 r.codebase,
                 r.serialNumber,
                 r.productID,
                 r.pelixAPIInstalledVersion,
                 r.pelixAPIAvailableVersion,
                 r.GetType(),
                 r.GetResult()};
    s.duration = r.duration;
    AddOwn(s, r);
    return s;
}

// The tag goes into the base texts, so records filled with "-a" and "-b" differ and an assignment
// between them has something to replace. The own fields come from FillOwn.
template <class Record>
Record Filled(const std::string& tag) {
    Record r;
    r.model = Long("model" + tag);
    r.oem = "oem" + tag;
    r.codebase = Long("codebase" + tag);
    r.serialNumber = "sn" + tag;
    r.productID = Long("product" + tag);
    r.pelixAPIInstalledVersion = "api-installed" + tag;
    r.pelixAPIAvailableVersion = Long("api-available" + tag);
    // The lowest value is far from the default 0, so a duration that was lost or reset is noticed.
    r.duration = std::numeric_limits<std::int64_t>::min();
    r.SetType(UpdaterUsageData::PelixPatches);
    r.SetResult(UpdaterUsageData::DownloadCancelled);
    FillOwn(r);
    return r;
}

// Every string empty, every list empty, the duration as given.
bool EmptyExceptDuration(const Snapshot& s, std::int64_t duration) {
    // The kind and the result are among these texts, so they have to be empty as well. A list must
    // have no items; one holding a single empty text does not pass.
    for (const std::string& text : s.strings) {
        if (!text.empty()) {
            return false;
        }
    }
    for (const std::vector<std::string>& list : s.lists) {
        if (!list.empty()) {
            return false;
        }
    }
    return s.duration == duration;
}

// The addresses of a record's own fields, in declaration order.
std::vector<const void*> OwnFields(const UpdaterUsageData&) { return {}; }
// Returns addresses as void pointers because own fields can be strings or lists. They point into
// the record passed in and are valid only while it lives.
std::vector<const void*> OwnFields(const VekAnalytics::PelixQorInstallUsageData& r) {
    return {&r.pelixQorInstalledVersion, &r.pelixQorAvailableVersion, &r.updatedQorViaOnboarding};
}
std::vector<const void*> OwnFields(const VekAnalytics::PelixPatchesInstallationInfoData& r) {
    return {&r.installedPatches, &r.availablePatches};
}
std::vector<const void*> OwnFields(const VekAnalytics::PelixPatchesUpdaterUsageData& r) {
    return {&r.installedPatches, &r.availablePatches, &r.installingPatches};
}
std::vector<const void*> OwnFields(const VekAnalytics::PelixSecurityPatchUsageData& r) { return {&r.action}; }
std::vector<const void*> OwnFields(const VekAnalytics::PelixSilentPatchUsageData& r) { return {&r.patchFile}; }

// The fixture is empty; it exists to carry the record type, which the tests see as TypeParam.
template <class Record>
class UpdaterRecord : public ::testing::Test {};

using Records =
    ::testing::Types<UpdaterUsageData, VekAnalytics::PelixAPIUpdaterUsageData, VekAnalytics::PelixQorInstallUsageData,
                     VekAnalytics::PelixPatchesInstallationInfoData, VekAnalytics::PelixPatchesUpdaterUsageData,
                     VekAnalytics::PelixSecurityPatchUsageData, VekAnalytics::PelixSilentPatchUsageData>;
// Each test below is compiled and run once for each of the seven types, so a line in it has to be
// valid for all of them.
TYPED_TEST_SUITE(UpdaterRecord, Records);

TYPED_TEST(UpdaterRecord, DefaultIsEmptyWithZeroDuration) {
    // Being const, the record also shows that both getters can be called on a constant object.
    const TypeParam record;
    EXPECT_TRUE(EmptyExceptDuration(SnapshotOf(record), 0));
    EXPECT_EQ(record.GetType(), "");
    EXPECT_EQ(record.GetResult(), "");
}

TYPED_TEST(UpdaterRecord, CopiesAreEqualAndIndependent) {
    const TypeParam source = Filled<TypeParam>("-a");
    const Snapshot original = SnapshotOf(source);

    TypeParam constructed(source);
    // The target is already filled, so assignment has to replace old base texts and not merely
    // fill empty ones.
    TypeParam assigned = Filled<TypeParam>("-b");
    assigned = source;

    EXPECT_EQ(SnapshotOf(constructed), original);
    EXPECT_EQ(SnapshotOf(assigned), original);
    EXPECT_EQ(SnapshotOf(source), original);
    // Changes one public field and one text behind a setter; the source must notice neither, so
    // the copy may not share storage with it.
    constructed.model = "changed";
    constructed.SetResult(UpdaterUsageData::Success);
    EXPECT_EQ(SnapshotOf(source), original);
}

// The standard only promises that a moved-from string is valid, not that it is empty. The records
// promise more: texts and lists end up empty while the duration keeps its value, for move
// construction and move assignment alike.
TYPED_TEST(UpdaterRecord, MovedFromKeepsDurationAndIsOtherwiseEmpty) {
    TypeParam source = Filled<TypeParam>("-a");
    const Snapshot original = SnapshotOf(source);

    TypeParam constructed(std::move(source));
    EXPECT_EQ(SnapshotOf(constructed), original);
    EXPECT_TRUE(EmptyExceptDuration(SnapshotOf(source), original.duration));

    TypeParam assigned = Filled<TypeParam>("-b");
    // A duration different from the source's shows that the assignment really carries the number
    // over.
    assigned.duration = -25;
    assigned = std::move(constructed);
    EXPECT_EQ(SnapshotOf(assigned), original);
    // Here constructed is the moved-from side; it held the source's full contents until the line
    // above.
    EXPECT_TRUE(EmptyExceptDuration(SnapshotOf(constructed), original.duration));
}

TYPED_TEST(UpdaterRecord, AssigningToItselfChangesNothing) {
    TypeParam record = Filled<TypeParam>("-a");
    const Snapshot original = SnapshotOf(record);
    // Through a reference, as a client would reach it, and without a self-assignment warning.
    TypeParam& same = record;

    record = same;
    EXPECT_EQ(SnapshotOf(record), original);
    // Moving a standard string or vector onto itself need not keep its contents, so the record has
    // to recognise this case to leave every field as it was.
    record = std::move(same);
    EXPECT_EQ(SnapshotOf(record), original);
}

// The client and the library share the layout: the base part's fields in their order, its kind
// and result texts after the duration, then the record's own fields in their order.
TYPED_TEST(UpdaterRecord, FieldsLieInDeclarationOrder) {
    const TypeParam record;
    // Converting to the base first gives the address where the base part starts, from which its
    // end is worked out below.
    const char* const base = reinterpret_cast<const char*>(static_cast<const UpdaterUsageData*>(&record));
    const std::vector<const void*> baseFields = {&record.model,
                                                 &record.oem,
                                                 &record.codebase,
                                                 &record.serialNumber,
                                                 &record.productID,
                                                 &record.pelixAPIInstalledVersion,
                                                 &record.pelixAPIAvailableVersion,
                                                 &record.duration};
    // std::less gives a consistent order for any two pointers, which the built-in comparison does
    // not promise for unrelated ones.
    const std::less<const void*> before;
    for (std::size_t i = 1; i < baseFields.size(); ++i) {
        EXPECT_TRUE(before(baseFields[i - 1], baseFields[i])) << "base field " << i;
    }
    EXPECT_TRUE((std::is_same<decltype(record.duration), std::int64_t>::value));
    // Room for the kind and the result between the duration and the end of the base part.
    const char* const afterDuration = reinterpret_cast<const char*>(&record.duration) + sizeof(std::int64_t);
    // The kind and the result cannot be named here, so only the room for two strings is checked,
    // not their addresses.
    EXPECT_LE(afterDuration + 2 * sizeof(std::string), base + sizeof(UpdaterUsageData));

    const std::vector<const void*> own = OwnFields(record);
    for (std::size_t i = 0; i < own.size(); ++i) {
        // An own field may start exactly at the end of the base part, hence "not before" instead
        // of "after". The order check needs a predecessor and so begins with the second field.
        EXPECT_FALSE(before(own[i], base + sizeof(UpdaterUsageData))) << "own field " << i << " inside the base";
        if (i > 0) {
            EXPECT_TRUE(before(own[i - 1], own[i])) << "own field " << i;
        }
    }
}

// The nothrow moves let a growing std::vector move records instead of copying them. A virtual
// function would add a hidden pointer to the object and change the shared layout; without one, a
// derived record must not be deleted through a pointer to the base.
TYPED_TEST(UpdaterRecord, SpecialMembersAreUsableAsTheInterfaceDeclaresThem) {
    EXPECT_TRUE(std::is_nothrow_move_constructible<TypeParam>::value);
    EXPECT_TRUE(std::is_nothrow_move_assignable<TypeParam>::value);
    EXPECT_FALSE(std::is_polymorphic<TypeParam>::value);
}

// The words the kind and the result are saved as, by value from 0, as the table of event layouts
// and docs/events.md state them.
const std::vector<std::string>& TypeWords() { return vektools::WordsOf("UpdaterUsageData::Type"); }
const std::vector<std::string>& ResultWords() { return vektools::WordsOf("UpdaterUsageData::UpdateResult"); }

const std::int32_t kUnlistedTypes[] = {6, 7, -1, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max()};
const std::int32_t kUnlistedResults[] = {5, 6, -1, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()};

// The fixed 32-bit underlying type also makes the casts in the tests below well defined, since
// every std::int32_t is then a valid value of the enumeration.
TEST(UpdaterRecordTexts, EnumerationsAreThirtyTwoBitWithFixedValues) {
    EXPECT_EQ(sizeof(UpdaterUsageData::Type), 4u);
    EXPECT_EQ(sizeof(UpdaterUsageData::UpdateResult), 4u);
    EXPECT_TRUE((std::is_same<std::underlying_type<UpdaterUsageData::Type>::type, std::int32_t>::value));
    EXPECT_TRUE((std::is_same<std::underlying_type<UpdaterUsageData::UpdateResult>::type, std::int32_t>::value));
    EXPECT_EQ(UpdaterUsageData::PelixPatchInstallationInfo, 0);
    EXPECT_EQ(UpdaterUsageData::PelixAPI, 2);
    EXPECT_EQ(UpdaterUsageData::PelixSecurityPatch, 5);
    EXPECT_EQ(UpdaterUsageData::InstallCancelled, 4);
}

// The kind's text need not match the record's class: a silent patch record takes every kind.
TEST(UpdaterRecordTexts, SetTypeStoresTheDocumentedWordAndIgnoresUnlistedValues) {
    ASSERT_EQ(TypeWords().size(), static_cast<std::size_t>(UpdaterUsageData::PelixSecurityPatch) + 1);
    for (std::size_t value = 0; value < TypeWords().size(); ++value) {
        const std::string& word = TypeWords()[value];
        VekAnalytics::PelixSilentPatchUsageData record;
        record.SetType(UpdaterUsageData::PelixQor);
        record.SetType(static_cast<UpdaterUsageData::Type>(value));
        EXPECT_EQ(record.GetType(), word) << "value " << value;
        for (const std::int32_t unlisted : kUnlistedTypes) {
            record.SetType(static_cast<UpdaterUsageData::Type>(unlisted));
            EXPECT_EQ(record.GetType(), word) << "after value " << unlisted;
        }
        EXPECT_EQ(record.GetResult(), "");
    }
}

TEST(UpdaterRecordTexts, SetResultStoresTheDocumentedWordAndIgnoresUnlistedValues) {
    ASSERT_EQ(ResultWords().size(), static_cast<std::size_t>(UpdaterUsageData::InstallCancelled) + 1);
    for (std::size_t value = 0; value < ResultWords().size(); ++value) {
        const std::string& word = ResultWords()[value];
        VekAnalytics::PelixAPIUpdaterUsageData record;
        record.SetResult(UpdaterUsageData::InstallError);
        record.SetResult(static_cast<UpdaterUsageData::UpdateResult>(value));
        EXPECT_EQ(record.GetResult(), word) << "value " << value;
        for (const std::int32_t unlisted : kUnlistedResults) {
            record.SetResult(static_cast<UpdaterUsageData::UpdateResult>(unlisted));
            EXPECT_EQ(record.GetResult(), word) << "after value " << unlisted;
        }
        EXPECT_EQ(record.GetType(), "");
    }
}

// With no earlier text to keep, an ignored value leaves the default "". The values lie on either
// side of the lists: -1 is below the first kind and 5 just above the last result.
TEST(UpdaterRecordTexts, UnlistedValueOnAFreshRecordLeavesTheTextEmpty) {
    VekAnalytics::PelixQorInstallUsageData record;
    record.SetType(static_cast<UpdaterUsageData::Type>(-1));
    record.SetResult(static_cast<UpdaterUsageData::UpdateResult>(5));
    EXPECT_EQ(record.GetType(), "");
    EXPECT_EQ(record.GetResult(), "");
}

} // namespace
