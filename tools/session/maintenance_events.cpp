// The maintenance subsystem's part of the recorded session: one health report and one event
// of each kind of updater report per round.

#include "session_events.h"

#include "VekAnalytics/Maintenance.h"

#include <string>

namespace {

// The server fields every updater report shares, varied by thread and round.
void FillServer(VekAnalytics::UpdaterUsageData& record, int thread, int round, VekAnalytics::UpdaterUsageData::Type type) {
    record.model = "model-" + std::to_string(thread);
    record.oem = "oem";
    record.codebase = "codebase-" + std::to_string(round % 3);
    record.serialNumber = "SN-" + std::to_string(thread) + "-" + std::to_string(round);
    record.productID = "product";
    record.pelixAPIInstalledVersion = "1." + std::to_string(round);
    record.pelixAPIAvailableVersion = "2." + std::to_string(round);
    // Tells thread and round apart while rounds stay below 1000: thread 2 in round 5 gives 2005.
    record.duration = 1000 * thread + round;
    record.SetType(type);
    // Cycles through the values 0 to 4, so rounds 0 and 5 send the same result.
    record.SetResult(static_cast<VekAnalytics::UpdaterUsageData::UpdateResult>(round % 5));
}

// Sends one health report and six updater reports. Each updater report is a different record
// class: FillServer sets the shared fields through the base class, with the type that belongs to
// the record, and the lines after it set what that class adds.
void RecordMaintenance(int thread, int round, session::ActionCounts& expected) {
    using VekAnalytics::UpdaterUsageData;
    // Thread 2 in round 5 gives "2-5"; it goes into serial numbers, patch names and the patch
    // file, so these values differ between threads and rounds.
    const std::string tag = std::to_string(thread) + "-" + std::to_string(round);

    VekAnalytics::PelixHealthStatusAnalyticsData health;
    health.version = "5." + std::to_string(round);
    health.codebase = "codebase";
    health.oem = "oem";
    health.serialNumber = "SN-" + tag;
    health.productSiebelId = "siebel";
    health.healthStatus = round % 2 == 0 ? "ok" : "degraded";
    // The second entry deliberately reuses the key "version", which the report already has as a
    // field of its own, with a different value.
    health.additionalData = {{"uptime", std::to_string(round)}, {"version", "ignored"}};
    VekAnalytics::UpdatePelixHealthStatusAnalytics(health);
    expected["pelix health status update"] += 1;

    VekAnalytics::PelixAPIUpdaterUsageData api;
    FillServer(api, thread, round, UpdaterUsageData::PelixAPI);
    VekAnalytics::SendUpdaterUsageData(api);

    VekAnalytics::PelixQorInstallUsageData qor;
    FillServer(qor, thread, round, UpdaterUsageData::PelixQor);
    qor.pelixQorInstalledVersion = "3." + std::to_string(round);
    qor.pelixQorAvailableVersion = "4." + std::to_string(round);
    // The flag is sent as the text "true" or "false", not as a bool.
    qor.updatedQorViaOnboarding = round % 2 == 0 ? "true" : "false";
    VekAnalytics::SendUpdaterUsageData(qor);

    VekAnalytics::PelixPatchesInstallationInfoData info;
    FillServer(info, thread, round, UpdaterUsageData::PelixPatchInstallationInfo);
    info.installedPatches = {"KB1", "KB" + tag};
    // An empty list next to a filled one; the updater report that follows fills all three of its
    // lists.
    info.availablePatches = {};
    VekAnalytics::SendUpdaterUsageData(info);

    VekAnalytics::PelixPatchesUpdaterUsageData patches;
    FillServer(patches, thread, round, UpdaterUsageData::PelixPatches);
    patches.installedPatches = {"KB1"};
    patches.availablePatches = {"KB2", "KB3"};
    patches.installingPatches = {"KB" + tag};
    VekAnalytics::SendUpdaterUsageData(patches);

    VekAnalytics::PelixSecurityPatchUsageData security;
    FillServer(security, thread, round, UpdaterUsageData::PelixSecurityPatch);
    // A field of the record, not the name the event is counted under: this report is expected as
    // "Pelix Update" like the other five.
    security.action = "install";
    VekAnalytics::SendUpdaterUsageData(security);

    VekAnalytics::PelixSilentPatchUsageData silent;
    FillServer(silent, thread, round, UpdaterUsageData::PelixSilentPatch);
    silent.patchFile = "patch-" + tag + ".bin";
    VekAnalytics::SendUpdaterUsageData(silent);

    // All six updater reports share one action whatever their type, so they are counted together
    // here; sending another one means raising this number.
    expected["Pelix Update"] += 6;
}

} // namespace

SESSION_RECORDER("maintenance", RecordMaintenance);
