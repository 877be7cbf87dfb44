// The configuration class handed to Initialize, and its keys.

#include "VekAnalytics/VekAnalytics.h"

#include <utility>

namespace VekAnalytics {

namespace ConfigKeys {
const std::string key_TOLVANEAnalyticsSaveFolder = "TOLVANEAnalyticsSaveFolder";
} // namespace ConfigKeys

AnalyticsConfig::AnalyticsConfig() = default;
AnalyticsConfig::AnalyticsConfig(const AnalyticsConfig& other) = default;

// A moved-from map is only "valid but unspecified"; the other config is left empty on purpose.
AnalyticsConfig::AnalyticsConfig(AnalyticsConfig&& other) noexcept : configMap(std::move(other.configMap)) {
    other.configMap.clear();
}

AnalyticsConfig& AnalyticsConfig::operator=(const AnalyticsConfig& other) {
    if (this != &other) {
        configMap = other.configMap;
    }
    return *this;
}

AnalyticsConfig& AnalyticsConfig::operator=(AnalyticsConfig&& other) noexcept {
    // The check matters more here than in the copy: moving a config onto itself would otherwise
    // reach the clear below and lose every setting.
    if (this != &other) {
        configMap = std::move(other.configMap);
        other.configMap.clear();
    }
    return *this;
}

AnalyticsConfig::~AnalyticsConfig() = default;

// A missing key and a key stored with an empty value both give an empty string; HasConfig tells
// them apart.
std::string AnalyticsConfig::GetConfig(const std::string& key) const {
    const auto entry = configMap.find(key);
    return entry != configMap.end() ? entry->second : std::string();
}

bool AnalyticsConfig::HasConfig(const std::string& key) const { return configMap.find(key) != configMap.end(); }

// On a miss, value keeps what the caller put in it. Initialize counts on this: its folder string
// stays empty, and SaveFolderName then picks the default folder.
bool AnalyticsConfig::HasConfig(const std::string& key, std::string& value) const {
    const auto entry = configMap.find(key);
    if (entry == configMap.end()) {
        return false;
    }
    value = entry->second;
    return true;
}

// Setting a key again replaces its value. An empty value is still stored, so HasConfig reports
// true for it.
void AnalyticsConfig::SetConfig(const std::string& key, const std::string& value) { configMap[key] = value; }

} // namespace VekAnalytics
