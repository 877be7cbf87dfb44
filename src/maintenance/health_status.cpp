// The server health report event.

#include "VekAnalytics/Maintenance.h"

#include "core/event.h"

namespace AnalyticsUtilsData {

using namespace VekAnalytics::detail;

namespace {

const std::string kActionHealthStatus = "pelix health status update";
const std::string kTagHealthStatus = "pelix health status";
const std::string kKeyVersion = "version";
const std::string kKeyCodebase = "codebase";
const std::string kKeyOem = "oem";
const std::string kKeySerialNumber = "serialNumber";
const std::string kKeyProductSiebelId = "productSiebelId";
const std::string kKeyHealthStatus = "healthStatus";

} // namespace

class PelixHealthStatusAnalyticsDataImpl : public IAnalyticsObject {
public:
    explicit PelixHealthStatusAnalyticsDataImpl(const VekAnalytics::PelixHealthStatusAnalyticsData& data)
        : eventData(data) {}

    // "tags" comes before "data" in this event.
    AnalyticsObjectData GetData() override {
        // insert never overwrites: the fields go in first, so an extra entry under a field's
        // key is dropped.
        std::map<std::string, std::string> entries{
            {kKeyVersion, eventData.version},
            {kKeyCodebase, eventData.codebase},
            {kKeyOem, eventData.oem},
            {kKeySerialNumber, eventData.serialNumber},
            {kKeyProductSiebelId, eventData.productSiebelId},
            {kKeyHealthStatus, eventData.healthStatus},
        };
        entries.insert(eventData.additionalData.begin(), eventData.additionalData.end());
        return ActionTagsData(kActionHealthStatus, {kTagHealthStatus}, entries);
    }

    VekAnalytics::PelixHealthStatusAnalyticsData eventData;
};

} // namespace AnalyticsUtilsData

namespace VekAnalytics {

void UpdatePelixHealthStatusAnalytics(const PelixHealthStatusAnalyticsData& data) {
    detail::RecordEvent<AnalyticsUtilsData::PelixHealthStatusAnalyticsDataImpl>(data);
}

} // namespace VekAnalytics
