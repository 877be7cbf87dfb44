// The updater events: one per kind of updater report, all with the action "Pelix Update", a
// "data" node of texts and no tag list.

#include "VekAnalytics/Maintenance.h"

#include "core/event.h"

#include <initializer_list>
#include <sstream>

namespace AnalyticsUtilsData {

using namespace VekAnalytics::detail;

namespace {

// Turns an updater record into an event whose "data" node is a flat set of texts. Each event class
// copies its record when constructed: CopyFrom takes the common fields, and the class's own
// constructor takes the rest. GetData then asks EntriesFor for the common fields that
// kCommonFields assigns to that event, adds the patch lists or the single entry if the class has
// them, and lets UpdaterEvent build the tree. Nothing is consumed on the way, so a repeated
// GetData call builds the event again from the same copies. The entries travel in a std::map, so
// they are ordered by key, not by table row.
const std::string kActionUpdate = "Pelix Update";
const std::string kKeyKind = "kind";
const std::string kKeyResult = "result";
const std::string kKeyModel = "model";
const std::string kKeyOem = "oem";
const std::string kKeySerialNumber = "serialNumber";
const std::string kKeyProductId = "productID";
const std::string kKeyCodebase = "codebase";
const std::string kKeyDuration = "duration";
const std::string kKeyApiInstalledVersion = "PelixAPIInstalledVersion";
const std::string kKeyApiInstallingVersion = "PelixAPIInstallingVersion";
const std::string kKeyApiAvailableVersion = "PelixAPIAvailableVersion";
const std::string kKeyQorInstalledVersion = "pelixQorInstalledVersion";
const std::string kKeyQorAvailableVersion = "pelixQorAvailableVersion";
const std::string kKeyUpdatedQorViaOnboarding = "updatedQorViaOnboarding";
const std::string kKeyInstalledPatches = "installedPatches";
const std::string kKeyAvailablePatches = "availablePatches";
const std::string kKeyInstallingPatches = "installingPatches";
// Same text as the event's top-level "action" key, but used inside "data", so the two do not
// collide.
const std::string kKeyPatchAction = "action";
const std::string kKeyPatchFile = "patchFile";

using Entries = std::map<std::string, std::string>;

// The items joined by single commas. The stream is emptied first, so that one stream serves
// every list of an event.
std::string JoinPatchList(std::ostringstream& stream, const std::vector<std::string>& items) {
    // clear resets the stream's error flags and str empties its text; neither does the other's
    // work, so both come before the stream is used again.
    stream.clear();
    stream.str(std::string());
    for (std::size_t i = 0; i < items.size(); ++i) {
        stream << items[i];
        // A comma is written only when another item follows: {"p1", "p2", "p3"} becomes
        // "p1,p2,p3", a single item gets no comma, and an empty list gives an empty string.
        if (i + 1 < items.size()) {
            stream << ',';
        }
    }
    return stream.str();
}

// "action" = "Pelix Update", then "data" = entries; no tag list.
AnalyticsObjectData UpdaterEvent(const Entries& entries) {
    AnalyticsObjectData data;
    AppendValue(*data.rootNode, kKeyAction, kActionUpdate);
    AppendStringMap(*data.rootNode, kKeyData, entries);
    return data;
}

// A list of patches and the key under which the event records it.
struct PatchList {
    // Both members point at objects owned elsewhere, which must live until PatchListEvent returns;
    // the callers pass file-level keys and members of the event.
    const std::string* key;
    const std::vector<std::string>* items;
};

// An updater event of entries and, each under its key, the patch lists joined by commas.
AnalyticsObjectData PatchListEvent(Entries entries, std::initializer_list<PatchList> lists) {
    std::ostringstream stream;
    for (const PatchList& list : lists) {
        // operator[] adds the key or replaces its value, so an empty list is still recorded, as an
        // empty text. entries is this function's own copy, so the caller's map is untouched.
        entries[*list.key] = JoinPatchList(stream, *list.items);
    }
    return UpdaterEvent(entries);
}

} // namespace

// The part of every updater event that comes from the common part of the records.
class UpdateAnalyticsData {
public:
    // The events, as a set, that record a field of this part.
    enum Events : unsigned {
        // One bit per event, so that a table row can name several: kInstallations is 1 + 2 + 4 + 8
        // = 15 and kAll is 15 + 16 + 32 = 63. A new event needs a free bit, and gets the rows
        // marked kAll only once that bit is part of kAll.
        kApi = 1u << 0,
        kQor = 1u << 1,
        kPatches = 1u << 2,
        kPatchInfo = 1u << 3,
        kSecurity = 1u << 4,
        kSilent = 1u << 5,
        kInstallations = kApi | kQor | kPatches | kPatchInfo,
        kAll = kInstallations | kSecurity | kSilent,
    };

    UpdateAnalyticsData() : duration(0) {}

    // Takes the base record, so it sees only the shared fields; what a derived record adds must be
    // copied by the event's own constructor.
    void CopyFrom(const VekAnalytics::UpdaterUsageData& record) {
        // The kind is the text that SetType stored in the record; it is not derived from the
        // record's class.
        kind = record.GetType();
        result = record.GetResult();
        model = record.model;
        oem = record.oem;
        codebase = record.codebase;
        serialNumber = record.serialNumber;
        productID = record.productID;
        pelixAPIInstalledVersion = record.pelixAPIInstalledVersion;
        pelixAPIAvailableVersion = record.pelixAPIAvailableVersion;
        duration = record.duration;
    }

    // The entries of this part that the event records; every one present, empty or not.
    Entries EntriesFor(Events event) const;

    std::string kind;
    std::string result;
    std::string model;
    std::string oem;
    std::string codebase;
    std::string serialNumber;
    std::string productID;
    std::string pelixAPIInstalledVersion;
    std::string pelixAPIAvailableVersion;
    // This string and the next two are filled only by PelixQorAnalyticsData. In the other events
    // they stay empty, and no table row selects them.
    std::string pelixQorInstalledVersion;
    std::string pelixQorAvailableVersion;
    std::string updatedQorViaOnboarding;
    std::int64_t duration;
};

namespace {

// A row binds a key, a member and a set of events. The field is a pointer to member, so one table
// serves every event object.
struct CommonField {
    const std::string* key;
    std::string UpdateAnalyticsData::*field;
    unsigned events;
};

// Which event records which string of the common part, and under which key. The available
// interface version is the one being installed for an interface update.
const CommonField kCommonFields[] = {
    {&kKeyKind, &UpdateAnalyticsData::kind, UpdateAnalyticsData::kAll},
    {&kKeyResult, &UpdateAnalyticsData::result, UpdateAnalyticsData::kAll},
    {&kKeyModel, &UpdateAnalyticsData::model, UpdateAnalyticsData::kAll},
    {&kKeyOem, &UpdateAnalyticsData::oem, UpdateAnalyticsData::kAll},
    {&kKeySerialNumber, &UpdateAnalyticsData::serialNumber, UpdateAnalyticsData::kAll},
    {&kKeyProductId, &UpdateAnalyticsData::productID, UpdateAnalyticsData::kAll},
    {&kKeyCodebase, &UpdateAnalyticsData::codebase, UpdateAnalyticsData::kInstallations},
    {&kKeyApiInstalledVersion, &UpdateAnalyticsData::pelixAPIInstalledVersion,
     UpdateAnalyticsData::kApi | UpdateAnalyticsData::kPatches | UpdateAnalyticsData::kPatchInfo},
    {&kKeyApiInstallingVersion, &UpdateAnalyticsData::pelixAPIAvailableVersion, UpdateAnalyticsData::kApi},
    {&kKeyApiAvailableVersion, &UpdateAnalyticsData::pelixAPIAvailableVersion,
     UpdateAnalyticsData::kPatches | UpdateAnalyticsData::kPatchInfo},
    {&kKeyQorInstalledVersion, &UpdateAnalyticsData::pelixQorInstalledVersion, UpdateAnalyticsData::kQor},
    {&kKeyQorAvailableVersion, &UpdateAnalyticsData::pelixQorAvailableVersion, UpdateAnalyticsData::kQor},
    {&kKeyUpdatedQorViaOnboarding, &UpdateAnalyticsData::updatedQorViaOnboarding, UpdateAnalyticsData::kQor},
};

} // namespace

// Walks the table and keeps the rows whose set contains the event's bit. For kPatches (4), the
// codebase row gives 15 & 4 = 4 and is kept, while a kQor row gives 2 & 4 = 0 and is skipped. That
// leaves nine strings plus the duration, ten entries in all; kSecurity and kSilent get six strings
// and no duration.
Entries UpdateAnalyticsData::EntriesFor(Events event) const {
    Entries entries;
    for (const CommonField& common : kCommonFields) {
        if ((common.events & event) != 0) {
            // emplace keeps the first value for a key, so two rows with the same key must not
            // share an event bit.
            entries.emplace(*common.key, this->*common.field);
        }
    }
    // duration is a number, so it cannot be a row of the string table and is added here as decimal
    // text; 0 is recorded as "0".
    if ((kInstallations & event) != 0) {
        entries.emplace(kKeyDuration, std::to_string(duration));
    }
    return entries;
}

class PelixAPIAnalyticsData : public IAnalyticsObject, public UpdateAnalyticsData {
public:
    explicit PelixAPIAnalyticsData(const VekAnalytics::PelixAPIUpdaterUsageData& record) { CopyFrom(record); }

    AnalyticsObjectData GetData() override { return UpdaterEvent(EntriesFor(kApi)); }
};

class PelixQorAnalyticsData : public IAnalyticsObject, public UpdateAnalyticsData {
public:
    explicit PelixQorAnalyticsData(const VekAnalytics::PelixQorInstallUsageData& record) {
        CopyFrom(record);
        pelixQorInstalledVersion = record.pelixQorInstalledVersion;
        pelixQorAvailableVersion = record.pelixQorAvailableVersion;
        updatedQorViaOnboarding = record.updatedQorViaOnboarding;
    }

    AnalyticsObjectData GetData() override { return UpdaterEvent(EntriesFor(kQor)); }
};

class PelixPatchesAnalyticsData : public IAnalyticsObject, public UpdateAnalyticsData {
public:
    explicit PelixPatchesAnalyticsData(const VekAnalytics::PelixPatchesUpdaterUsageData& record)
        : installedPatches(record.installedPatches),
          availablePatches(record.availablePatches),
          installingPatches(record.installingPatches) {
        CopyFrom(record);
    }

    AnalyticsObjectData GetData() override {
        return PatchListEvent(EntriesFor(kPatches), {{&kKeyInstalledPatches, &installedPatches},
                                                     {&kKeyAvailablePatches, &availablePatches},
                                                     {&kKeyInstallingPatches, &installingPatches}});
    }

    std::vector<std::string> installedPatches;
    std::vector<std::string> availablePatches;
    std::vector<std::string> installingPatches;
};

// Selects the same common rows as PelixPatchesAnalyticsData; its "data" differs in having no
// "installingPatches" entry.
class PelixPatchesInstallationInfoAnalyticsData : public IAnalyticsObject, public UpdateAnalyticsData {
public:
    explicit PelixPatchesInstallationInfoAnalyticsData(const VekAnalytics::PelixPatchesInstallationInfoData& record)
        : installedPatches(record.installedPatches), availablePatches(record.availablePatches) {
        CopyFrom(record);
    }

    AnalyticsObjectData GetData() override {
        return PatchListEvent(EntriesFor(kPatchInfo), {{&kKeyInstalledPatches, &installedPatches},
                                                       {&kKeyAvailablePatches, &availablePatches}});
    }

    std::vector<std::string> installedPatches;
    std::vector<std::string> availablePatches;
};

// An updater event of the common part and one string of its record under its own key.
class SingleEntryUpdaterData : public IAnalyticsObject, public UpdateAnalyticsData {
public:
    // Keeps the address of entryKey but copies entryValue, so the key must outlive the event. The
    // two derived classes pass file-level constants; a temporary string would not do.
    SingleEntryUpdaterData(const VekAnalytics::UpdaterUsageData& record, Events recordedBy, const std::string& entryKey,
                           const std::string& entryValue)
        : event(recordedBy), key(&entryKey), value(entryValue) {
        CopyFrom(record);
    }

    AnalyticsObjectData GetData() override {
        Entries entries = EntriesFor(event);
        // Neither "action" nor "patchFile" is a common key, so this adds a seventh entry to the
        // six common ones.
        entries[*key] = value;
        return UpdaterEvent(entries);
    }

    Events event;
    const std::string* key;
    std::string value;
};

class PelixSecurityPatchAnalyticsData : public SingleEntryUpdaterData {
public:
    explicit PelixSecurityPatchAnalyticsData(const VekAnalytics::PelixSecurityPatchUsageData& record)
        : SingleEntryUpdaterData(record, kSecurity, kKeyPatchAction, record.action) {}
};

class PelixSilentPatcheAnalyticsData : public SingleEntryUpdaterData {
public:
    explicit PelixSilentPatcheAnalyticsData(const VekAnalytics::PelixSilentPatchUsageData& record)
        : SingleEntryUpdaterData(record, kSilent, kKeyPatchFile, record.patchFile) {}
};

} // namespace AnalyticsUtilsData

namespace VekAnalytics {

// The overloads choose the event class from the record's static type at compile time. A plain
// UpdaterUsageData reference matches none of them, so the caller must pass the concrete record.
void SendUpdaterUsageData(const PelixAPIUpdaterUsageData& data) {
    detail::RecordEvent<AnalyticsUtilsData::PelixAPIAnalyticsData>(data);
}

void SendUpdaterUsageData(const PelixQorInstallUsageData& data) {
    detail::RecordEvent<AnalyticsUtilsData::PelixQorAnalyticsData>(data);
}

void SendUpdaterUsageData(const PelixPatchesInstallationInfoData& data) {
    detail::RecordEvent<AnalyticsUtilsData::PelixPatchesInstallationInfoAnalyticsData>(data);
}

void SendUpdaterUsageData(const PelixPatchesUpdaterUsageData& data) {
    detail::RecordEvent<AnalyticsUtilsData::PelixPatchesAnalyticsData>(data);
}

void SendUpdaterUsageData(const PelixSecurityPatchUsageData& data) {
    detail::RecordEvent<AnalyticsUtilsData::PelixSecurityPatchAnalyticsData>(data);
}

void SendUpdaterUsageData(const PelixSilentPatchUsageData& data) {
    detail::RecordEvent<AnalyticsUtilsData::PelixSilentPatcheAnalyticsData>(data);
}

} // namespace VekAnalytics
