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

using Record = VekAnalytics::UpdaterUsageData;

// The events, as a set, that record a field of the records' common part.
enum Events : unsigned {
    kApi = 1u << 0,
    kQor = 1u << 1,
    kPatches = 1u << 2,
    kPatchInfo = 1u << 3,
    kSecurity = 1u << 4,
    kSilent = 1u << 5,
    kInstallations = kApi | kQor | kPatches | kPatchInfo,
    kAll = kInstallations | kSecurity | kSilent,
};

struct CommonField {
    const std::string* key;
    const std::string& (*value)(const Record& record);
    unsigned events;
};

// Which event records which string of the common part, and under which key. The available
// interface version is the one being installed for an interface update.
const CommonField kCommonFields[] = {
    {&kKeyKind, [](const Record& r) -> const std::string& { return r.GetType(); }, kAll},
    {&kKeyResult, [](const Record& r) -> const std::string& { return r.GetResult(); }, kAll},
    {&kKeyModel, [](const Record& r) -> const std::string& { return r.model; }, kAll},
    {&kKeyOem, [](const Record& r) -> const std::string& { return r.oem; }, kAll},
    {&kKeySerialNumber, [](const Record& r) -> const std::string& { return r.serialNumber; }, kAll},
    {&kKeyProductId, [](const Record& r) -> const std::string& { return r.productID; }, kAll},
    {&kKeyCodebase, [](const Record& r) -> const std::string& { return r.codebase; }, kInstallations},
    {&kKeyApiInstalledVersion, [](const Record& r) -> const std::string& { return r.pelixAPIInstalledVersion; },
     kApi | kPatches | kPatchInfo},
    {&kKeyApiInstallingVersion, [](const Record& r) -> const std::string& { return r.pelixAPIAvailableVersion; }, kApi},
    {&kKeyApiAvailableVersion, [](const Record& r) -> const std::string& { return r.pelixAPIAvailableVersion; },
     kPatches | kPatchInfo},
};

// The entries of the record's common part that the event records; every one present, empty or
// not.
Entries CommonEntries(const Record& record, Events event) {
    Entries entries;
    for (const CommonField& common : kCommonFields) {
        if ((common.events & event) != 0) {
            entries.emplace(*common.key, common.value(record));
        }
    }
    if ((kInstallations & event) != 0) {
        entries.emplace(kKeyDuration, std::to_string(record.duration));
    }
    return entries;
}

} // namespace

// An updater event that keeps a copy of the client's record until it is written.
template <class UsageRecord>
class UpdaterRecordEvent : public IAnalyticsObject {
public:
    explicit UpdaterRecordEvent(const UsageRecord& usage) : record(usage) {}

protected:
    UsageRecord record;
};

class PelixAPIAnalyticsData : public UpdaterRecordEvent<VekAnalytics::PelixAPIUpdaterUsageData> {
public:
    using UpdaterRecordEvent::UpdaterRecordEvent;

    AnalyticsObjectData GetData() override { return UpdaterEvent(CommonEntries(record, kApi)); }
};

class PelixQorAnalyticsData : public UpdaterRecordEvent<VekAnalytics::PelixQorInstallUsageData> {
public:
    using UpdaterRecordEvent::UpdaterRecordEvent;

    AnalyticsObjectData GetData() override {
        Entries entries = CommonEntries(record, kQor);
        entries.emplace(kKeyQorInstalledVersion, record.pelixQorInstalledVersion);
        entries.emplace(kKeyQorAvailableVersion, record.pelixQorAvailableVersion);
        entries.emplace(kKeyUpdatedQorViaOnboarding, record.updatedQorViaOnboarding);
        return UpdaterEvent(entries);
    }
};

class PelixPatchesAnalyticsData : public UpdaterRecordEvent<VekAnalytics::PelixPatchesUpdaterUsageData> {
public:
    using UpdaterRecordEvent::UpdaterRecordEvent;

    AnalyticsObjectData GetData() override {
        return PatchListEvent(CommonEntries(record, kPatches), {{&kKeyInstalledPatches, &record.installedPatches},
                                                                {&kKeyAvailablePatches, &record.availablePatches},
                                                                {&kKeyInstallingPatches, &record.installingPatches}});
    }
};

class PelixPatchesInstallationInfoAnalyticsData
    : public UpdaterRecordEvent<VekAnalytics::PelixPatchesInstallationInfoData> {
public:
    using UpdaterRecordEvent::UpdaterRecordEvent;

    AnalyticsObjectData GetData() override {
        return PatchListEvent(CommonEntries(record, kPatchInfo), {{&kKeyInstalledPatches, &record.installedPatches},
                                                                  {&kKeyAvailablePatches, &record.availablePatches}});
    }
};

class PelixSecurityPatchAnalyticsData : public UpdaterRecordEvent<VekAnalytics::PelixSecurityPatchUsageData> {
public:
    using UpdaterRecordEvent::UpdaterRecordEvent;

    AnalyticsObjectData GetData() override {
        Entries entries = CommonEntries(record, kSecurity);
        entries[kKeyPatchAction] = record.action;
        return UpdaterEvent(entries);
    }
};

class PelixSilentPatcheAnalyticsData : public UpdaterRecordEvent<VekAnalytics::PelixSilentPatchUsageData> {
public:
    using UpdaterRecordEvent::UpdaterRecordEvent;

    AnalyticsObjectData GetData() override {
        Entries entries = CommonEntries(record, kSilent);
        entries[kKeyPatchFile] = record.patchFile;
        return UpdaterEvent(entries);
    }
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
