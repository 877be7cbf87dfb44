// Server connection events: a server added, removed or automatically reconnected.

#include "VekAnalytics/ServerConnections.h"

#include "core/enum_text.h"
#include "core/event.h"

namespace AnalyticsUtilsData {

using namespace VekAnalytics::detail;

namespace {

const std::string kActionAddServer = "add server";
const std::string kActionRemoveServer = "remove server";
const std::string kActionAutoReconnectServer = "auto reconnect server";
const std::string kKeyType = "type";
const std::string kKeyVersion = "version";
const std::string kKeyName = "name";
const std::string kKeyCodebase = "codebase";
const std::string kKeyOem = "oem";
const std::string kKeySerialNumber = "serialNumber";
const std::string kKeyProductSiebelId = "productSiebelId";
const std::string kKeyRetryCount = "retryCount";

// Tag words of AutoReconnectStatus; any other value has the empty word.
constexpr EnumText<VekAnalytics::AutoReconnectStatus> kAutoReconnectStatusTexts[] = {
    {VekAnalytics::Initialized, "Initialized"},
    {VekAnalytics::Reconnected, "Reconnected"},
    {VekAnalytics::TimedOut, "TimedOut"},
    {VekAnalytics::Removed, "Removed"},
};

} // namespace

// Serves both the add and the remove event: the two differ in the action name handed to the
// constructor, so a field added here shows up in both. The record keeps its own strings and does
// not refer back to the client's struct.
class ServerInfoAnalyticsDataImpl : public IAnalyticsObject {
public:
    ServerInfoAnalyticsDataImpl(const std::string& actionName, const VekAnalytics::ServerInfoAnalyticsData& info)
        : action(actionName), type(info.type), version(info.version), name(info.name), codebase(info.codebase),
          oem(info.oem), serialNumber(info.serialNumber), productSiebelId(info.productSiebelId) {}

    AnalyticsObjectData GetData() override {
        // The tree is put together from the members on demand. An empty field, say an unset oem,
        // is still passed on as an entry with an empty value.
        return ActionTagsData(action, {kTagClick},
                               {{kKeyType, type},
                                {kKeyVersion, version},
                                {kKeyName, name},
                                {kKeyCodebase, codebase},
                                {kKeyOem, oem},
                                {kKeySerialNumber, serialNumber},
                                {kKeyProductSiebelId, productSiebelId}});
    }

    std::string action;
    std::string type;
    std::string version;
    std::string name;
    std::string codebase;
    std::string oem;
    std::string serialNumber;
    std::string productSiebelId;
};

// Unlike the add and remove record it takes no action name, since just one action uses it, and it
// leaves out version, name, codebase and oem.
class AutoReconnectServerData : public IAnalyticsObject {
public:
    // Status and retry count become text here: TimedOut with a count of 3 is held as "TimedOut"
    // and "3". A status that is not in the table gives an empty string instead of failing.
    explicit AutoReconnectServerData(const VekAnalytics::AutoReconnectServerInfoAnalyticsData& info)
        : status(TextOf(kAutoReconnectStatusTexts, info.status, "")), retryCount(std::to_string(info.retryCount)),
          type(info.type), serialNumber(info.serialNumber), productSiebelId(info.productSiebelId) {}

    AnalyticsObjectData GetData() override {
        // The status word takes the place of the click tag, so the outcome is read from the tags
        // and not from the data entries. For a status outside the table the list still has one
        // element, the empty string.
        return ActionTagsData(kActionAutoReconnectServer, {status},
                               {{kKeyRetryCount, retryCount},
                                {kKeyType, type},
                                {kKeySerialNumber, serialNumber},
                                {kKeyProductSiebelId, productSiebelId}});
    }

    std::string status;
    std::string retryCount;
    std::string type;
    std::string serialNumber;
    std::string productSiebelId;
};

} // namespace AnalyticsUtilsData

namespace VekAnalytics {

void AddServerAction(const ServerInfoAnalyticsData& info) {
    // The type argument picks the record class; the call's arguments are those of its constructor,
    // in the same order.
    detail::RecordEvent<AnalyticsUtilsData::ServerInfoAnalyticsDataImpl>(AnalyticsUtilsData::kActionAddServer, info);
}

void RemoveServerAction(const ServerInfoAnalyticsData& info) {
    detail::RecordEvent<AnalyticsUtilsData::ServerInfoAnalyticsDataImpl>(AnalyticsUtilsData::kActionRemoveServer,
                                                                          info);
}

void AutoReconnectServerAction(const AutoReconnectServerInfoAnalyticsData& info) {
    detail::RecordEvent<AnalyticsUtilsData::AutoReconnectServerData>(info);
}

} // namespace VekAnalytics
