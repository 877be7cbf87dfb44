#pragma once

// Server maintenance: a server's health report, and the records and events of the updater
// (programming interface updates, cloud connector installations, patch installations, patch
// inventories, security and silent patches).

#include "VekAnalytics/Export.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VekAnalytics {

// ---- Server health report ----------------------------------------------------------------

// A health report of one server, filled by the client; no value is checked or interpreted.
struct PelixHealthStatusAnalyticsData {
    std::string version;
    std::string codebase;
    std::string oem;
    std::string serialNumber;
    std::string productSiebelId;
    std::string healthStatus;
    // Further entries; one under "version", "codebase", "oem", "serialNumber",
    // "productSiebelId" or "healthStatus" is dropped in favour of the field.
    std::map<std::string, std::string> additionalData;
};

// Records a health report: action "pelix health status update", the tag "pelix health status"
// alone, and "data" holding the six fields and the extra entries in key order. Any record may be
// given; it is copied, and read only during the call.
VEKANALYTICS_API void UpdatePelixHealthStatusAnalytics(const PelixHealthStatusAnalyticsData& data);

// ---- Updater records ---------------------------------------------------------------------
// The layout and the field order of these records are part of the DLL's interface. Moving a
// record leaves the source with its duration, empty strings and empty lists; moving a record
// into itself leaves it unchanged.

// What every updater report holds: the server, the kind of report, its result and duration.
class VEKANALYTICS_API UpdaterUsageData {
public:
    // The kind of report; the values are fixed.
    enum Type : std::int32_t {
        PelixPatchInstallationInfo = 0,
        PelixPatches = 1,
        PelixAPI = 2,
        PelixQor = 3,
        PelixSilentPatch = 4,
        PelixSecurityPatch = 5,
    };
    // The outcome of the operation; the values are fixed.
    enum UpdateResult : std::int32_t {
        Success = 0,
        DownloadError = 1,
        DownloadCancelled = 2,
        InstallError = 3,
        InstallCancelled = 4,
    };

    std::string model;
    std::string oem;
    std::string codebase;
    std::string serialNumber;
    std::string productID;
    std::string pelixAPIInstalledVersion;
    // The version available, or the one being installed.
    std::string pelixAPIAvailableVersion;
    // In the client's unit.
    std::int64_t duration;

    UpdaterUsageData();
    UpdaterUsageData(const UpdaterUsageData& other);
    UpdaterUsageData(UpdaterUsageData&& other) noexcept;
    UpdaterUsageData& operator=(const UpdaterUsageData& other);
    UpdaterUsageData& operator=(UpdaterUsageData&& other) noexcept;
    ~UpdaterUsageData();

    // Stores the kind's text ("PelixAPI", ...); a value outside the enumeration changes nothing.
    void SetType(Type type);
    // Stores the outcome's text ("success", "downloadError", ...); a value outside the
    // enumeration changes nothing.
    void SetResult(UpdateResult result);
    // The stored texts; empty until set.
    const std::string& GetType() const;
    const std::string& GetResult() const;

private:
    std::string type;
    std::string result;
};

// An update of the programming interface component.
class VEKANALYTICS_API PelixAPIUpdaterUsageData : public UpdaterUsageData {
public:
    PelixAPIUpdaterUsageData();
    PelixAPIUpdaterUsageData(const PelixAPIUpdaterUsageData& other);
    PelixAPIUpdaterUsageData(PelixAPIUpdaterUsageData&& other) noexcept;
    PelixAPIUpdaterUsageData& operator=(const PelixAPIUpdaterUsageData& other);
    PelixAPIUpdaterUsageData& operator=(PelixAPIUpdaterUsageData&& other) noexcept;
    ~PelixAPIUpdaterUsageData();
};

// An installation of the cloud connector.
class VEKANALYTICS_API PelixQorInstallUsageData : public UpdaterUsageData {
public:
    std::string pelixQorInstalledVersion;
    std::string pelixQorAvailableVersion;
    // Whether the connector was updated through onboarding, as text.
    std::string updatedQorViaOnboarding;

    PelixQorInstallUsageData();
    PelixQorInstallUsageData(const PelixQorInstallUsageData& other);
    PelixQorInstallUsageData(PelixQorInstallUsageData&& other) noexcept;
    PelixQorInstallUsageData& operator=(const PelixQorInstallUsageData& other);
    PelixQorInstallUsageData& operator=(PelixQorInstallUsageData&& other) noexcept;
    ~PelixQorInstallUsageData();
};

// Which patches a server has and could get.
class VEKANALYTICS_API PelixPatchesInstallationInfoData : public UpdaterUsageData {
public:
    std::vector<std::string> installedPatches;
    std::vector<std::string> availablePatches;

    PelixPatchesInstallationInfoData();
    PelixPatchesInstallationInfoData(const PelixPatchesInstallationInfoData& other);
    PelixPatchesInstallationInfoData(PelixPatchesInstallationInfoData&& other) noexcept;
    PelixPatchesInstallationInfoData& operator=(const PelixPatchesInstallationInfoData& other);
    PelixPatchesInstallationInfoData& operator=(PelixPatchesInstallationInfoData&& other) noexcept;
    ~PelixPatchesInstallationInfoData();
};

// An installation of patches.
class VEKANALYTICS_API PelixPatchesUpdaterUsageData : public UpdaterUsageData {
public:
    std::vector<std::string> installedPatches;
    std::vector<std::string> availablePatches;
    std::vector<std::string> installingPatches;

    PelixPatchesUpdaterUsageData();
    PelixPatchesUpdaterUsageData(const PelixPatchesUpdaterUsageData& other);
    PelixPatchesUpdaterUsageData(PelixPatchesUpdaterUsageData&& other) noexcept;
    PelixPatchesUpdaterUsageData& operator=(const PelixPatchesUpdaterUsageData& other);
    PelixPatchesUpdaterUsageData& operator=(PelixPatchesUpdaterUsageData&& other) noexcept;
    ~PelixPatchesUpdaterUsageData();
};

// A security patch operation.
class VEKANALYTICS_API PelixSecurityPatchUsageData : public UpdaterUsageData {
public:
    // The action taken on the security patch.
    std::string action;

    PelixSecurityPatchUsageData();
    PelixSecurityPatchUsageData(const PelixSecurityPatchUsageData& other);
    PelixSecurityPatchUsageData(PelixSecurityPatchUsageData&& other) noexcept;
    PelixSecurityPatchUsageData& operator=(const PelixSecurityPatchUsageData& other);
    PelixSecurityPatchUsageData& operator=(PelixSecurityPatchUsageData&& other) noexcept;
    ~PelixSecurityPatchUsageData();
};

// A silent patch operation.
class VEKANALYTICS_API PelixSilentPatchUsageData : public UpdaterUsageData {
public:
    std::string patchFile;

    PelixSilentPatchUsageData();
    PelixSilentPatchUsageData(const PelixSilentPatchUsageData& other);
    PelixSilentPatchUsageData(PelixSilentPatchUsageData&& other) noexcept;
    PelixSilentPatchUsageData& operator=(const PelixSilentPatchUsageData& other);
    PelixSilentPatchUsageData& operator=(PelixSilentPatchUsageData&& other) noexcept;
    ~PelixSilentPatchUsageData();
};

// ---- Updater events ----------------------------------------------------------------------
// Each records one event with action "Pelix Update" and a "data" node of texts (the kind, the
// result, the server, and the fields of the report's kind; the duration in decimal, patch lists
// joined by commas), and no tag list. Any record may be given; it is copied, and read only
// during the call.

// Records "kind", "result", the server, "codebase", "duration", "PelixAPIInstalledVersion" and
// "PelixAPIInstallingVersion" (the available version).
VEKANALYTICS_API void SendUpdaterUsageData(const PelixAPIUpdaterUsageData& data);
// Records "kind", "result", the server, "codebase", "duration" and the three connector fields.
VEKANALYTICS_API void SendUpdaterUsageData(const PelixQorInstallUsageData& data);
// Records "kind", "result", the server, "codebase", "duration", both interface versions and
// the installed and available patches.
VEKANALYTICS_API void SendUpdaterUsageData(const PelixPatchesInstallationInfoData& data);
// As the installation info, and the patches being installed.
VEKANALYTICS_API void SendUpdaterUsageData(const PelixPatchesUpdaterUsageData& data);
// Records "kind", "result", the server (without codebase) and the "action" taken.
VEKANALYTICS_API void SendUpdaterUsageData(const PelixSecurityPatchUsageData& data);
// Records "kind", "result", the server (without codebase) and the "patchFile".
VEKANALYTICS_API void SendUpdaterUsageData(const PelixSilentPatchUsageData& data);

} // namespace VekAnalytics
