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

class ServerInfoAnalyticsDataImpl : public IAnalyticsObject {
public:
    ServerInfoAnalyticsDataImpl(const std::string& actionName, const VekAnalytics::ServerInfoAnalyticsData& info)
        : action(actionName), server(info) {}

    AnalyticsObjectData GetData() override {
        return ActionTagsData(action, {kTagClick},
                              {{kKeyType, server.type},
                               {kKeyVersion, server.version},
                               {kKeyName, server.name},
                               {kKeyCodebase, server.codebase},
                               {kKeyOem, server.oem},
                               {kKeySerialNumber, server.serialNumber},
                               {kKeyProductSiebelId, server.productSiebelId}});
    }

    std::string action;
    VekAnalytics::ServerInfoAnalyticsData server;
};

class AutoReconnectServerData : public IAnalyticsObject {
public:
    explicit AutoReconnectServerData(const VekAnalytics::AutoReconnectServerInfoAnalyticsData& info)
        : reconnection(info) {}

    AnalyticsObjectData GetData() override {
        return ActionTagsData(kActionAutoReconnectServer, {TextOf(kAutoReconnectStatusTexts, reconnection.status, "")},
                              {{kKeyRetryCount, std::to_string(reconnection.retryCount)},
                               {kKeyType, reconnection.type},
                               {kKeySerialNumber, reconnection.serialNumber},
                               {kKeyProductSiebelId, reconnection.productSiebelId}});
    }

    VekAnalytics::AutoReconnectServerInfoAnalyticsData reconnection;
};

} // namespace AnalyticsUtilsData

namespace VekAnalytics {

void AddServerAction(const ServerInfoAnalyticsData& info) {
    // The type argument picks the record class; the call's arguments are those of its constructor,
    // in the same order.
    detail::RecordEvent<AnalyticsUtilsData::ServerInfoAnalyticsDataImpl>(AnalyticsUtilsData::kActionAddServer, info);
}

void RemoveServerAction(const ServerInfoAnalyticsData& info) {
    detail::RecordEvent<AnalyticsUtilsData::ServerInfoAnalyticsDataImpl>(AnalyticsUtilsData::kActionRemoveServer, info);
}

void AutoReconnectServerAction(const AutoReconnectServerInfoAnalyticsData& info) {
    detail::RecordEvent<AnalyticsUtilsData::AutoReconnectServerData>(info);
}

} // namespace VekAnalytics
