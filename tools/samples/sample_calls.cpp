#include "sample_calls.h"

#include "VekAnalytics/AdvancedSearch.h"
#include "VekAnalytics/JobGroupAnalytics.h"
#include "VekAnalytics/JobHouseAnalytics.h"
#include "VekAnalytics/Maintenance.h"
#include "VekAnalytics/SSOAnalytics.h"
#include "VekAnalytics/ServerConnections.h"
#include "VekAnalytics/VekAnalytics.h"
#include "VekAnalytics/VekZuAnalytics.h"
#include "VekAnalytics/WorkspaceAnalytics.h"
#include "vektools/system.h"

#include <cstdint>

namespace vektools {

namespace {

namespace JobHouse = VekAnalytics::JobHouseAnalytics;
namespace VekZu = VekAnalytics::VekZuAnalytics;
using S = SampleSection;

// Fills the part that the updater samples share, through a reference to the base type, so one
// function serves each derived data struct. Callers add their own fields afterwards. The type
// passed here must match the struct being filled: it supplies the "kind" text in the expected
// event, while the struct's own type picks the SendUpdaterUsageData overload.
void FillUpdaterServer(VekAnalytics::UpdaterUsageData& data, VekAnalytics::UpdaterUsageData::Type type) {
    data.model = "VP-9000";
    data.oem = "Acme";
    data.codebase = "cb-7";
    data.serialNumber = "SN1234";
    data.productID = "PID-42";
    // Both versions are set for each kind, but not each expected event shows them. The PelixQor,
    // PelixSecurityPatch and PelixSilentPatch events leave them out, so those rows also show that
    // filled fields can be absent from the output.
    data.pelixAPIInstalledVersion = "5.1";
    // The expected key for this value depends on the kind: 5.2 appears as
    // PelixAPIInstallingVersion in the PelixAPI event and as PelixAPIAvailableVersion in the two
    // patch list events.
    data.pelixAPIAvailableVersion = "5.2";
    // A number here, but text in the expected events: 1500 becomes "1500". The security and silent
    // patch events omit it.
    data.duration = 1500;
    data.SetType(type);
    // The expected events spell this result in lower case, as "success", unlike the cloud samples,
    // where the same word is "Success".
    data.SetResult(VekAnalytics::UpdaterUsageData::Success);
}

// Builds the server identity that the start and end migration samples have in common. Both
// construct their larger event struct from this value and then fill in the rest, so a change here
// alters the expected text of the ServerMigrationStart row and both ServerMigrationEnd rows.
JobHouse::ServerMigrationEventData MigratedServer() {
    JobHouse::ServerMigrationEventData server;
    server.model = "VP-9000";
    server.oem = "Acme";
    server.codebase = "cb-7";
    server.serialNumber = "SN1234";
    server.productID = "PID-42";
    return server;
}

// Builds a complete end-of-migration event in which only the status varies. The two rows that use
// it can therefore differ in a single expected value, "success" against "unknown", with the other
// fields held equal.
JobHouse::ServerMigrationEndEventData FinishedMigration(JobHouse::ServerMigrationStatus status) {
    JobHouse::ServerMigrationEndEventData data(MigratedServer());
    // The counts agree with the start sample: 118 succeeded plus 2 failed gives its 120 internal
    // jobs, and 30 plus 0 gives its 30 external jobs. Keep the sums in step when changing either
    // side.
    data.internalSuccessCount = 118;
    data.internalFailedCount = 2;
    data.externalSuccessCount = 30;
    // A zero count is still expected in the event, as "externalFailedCount":"0", rather than being
    // dropped.
    data.externalFailedCount = 0;
    // Stored as given, with no range check, so that a value cast from outside the enumeration
    // reaches the library unchanged.
    data.status = status;
    data.archiveLocation = "D:/archive/2025";
    // This is 2 to the power 33, which does not fit in 32 bits. The expected text is the full
    // "8589934592", so a narrowing anywhere on the way would show up as a different number.
    data.totalDataSize = 8589934592;
    data.migrationDurationInMilliseconds = 93000;
    return data;
}

// Shared by the add and remove server rows. The values are positional: type, version, name,
// codebase, oem, serial number and productSiebelId, as the expected events show. Being all
// strings, two swapped entries would still compile and would only be noticed as values under the
// wrong keys.
const VekAnalytics::ServerInfoAnalyticsData kServer{"printer", "5.1", "Press 1", "cb-7", "Acme", "SN1234", "PS-9"};

struct Row {
    const char* name;
    SampleSection section;
    const char* layout;
    // Descriptive text that the compiler does not check against the call, so it has to be edited
    // by hand when a declaration changes. It cannot serve as a key, because several rows repeat a
    // signature to show different arguments.
    const char* signature;
    // Takes no arguments, so each row's lambda has to carry its inputs in its body. Only a lambda
    // without captures converts to this pointer type; namespace-scope data such as kServer can
    // still be used, as that needs no capture.
    void (*call)();
    // JSON text, often split over several raw literals that the compiler joins with nothing
    // between them. A comma between two members must therefore sit inside one of the pieces. The
    // order of entries in a tags array matters: the caller's own tags come before the fixed ones,
    // and "site:A" comes last where it is present.
    const char* expected;
};

// Each expected event fits the layout named (tools/samples/event_layouts.cpp), with the common tag
// "site:A".
const Row kRows[] = {
    // ---- Core user-interface events
    {"ButtonAction", S::CoreUi, "caller's event", "VekAnalytics::ButtonAction(const std::string& action)",
     [] { VekAnalytics::ButtonAction("Print"); }, R"({"action":"Print","tags":["click","button","site:A"]})"},
    {"ButtonAction_Tags", S::CoreUi, "caller's event",
     "VekAnalytics::ButtonAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { VekAnalytics::ButtonAction("Print", {"queue"}); },
     R"({"action":"Print","tags":["queue","click","button","site:A"]})"},
    {"KeyboardShortcutAction", S::CoreUi, "caller's event",
     "VekAnalytics::KeyboardShortcutAction(const std::string& action)",
     [] { VekAnalytics::KeyboardShortcutAction("Refresh"); },
     R"({"action":"Refresh","tags":["click","keyboard shortcut","site:A"]})"},
    {"MainMenuAction", S::CoreUi, "caller's event", "VekAnalytics::MainMenuAction(const std::string& action)",
     [] { VekAnalytics::MainMenuAction("Preferences"); },
     R"({"action":"Preferences","tags":["click","main menu","site:A"]})"},
    {"MainMenuAction_Tags", S::CoreUi, "caller's event",
     "VekAnalytics::MainMenuAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { VekAnalytics::MainMenuAction("Preferences", {"settings"}); },
     R"({"action":"Preferences","tags":["settings","click","main menu","site:A"]})"},
    {"RightClickAction", S::CoreUi, "caller's event", "VekAnalytics::RightClickAction(const std::string& action)",
     [] { VekAnalytics::RightClickAction("Delete Job"); },
     R"({"action":"Delete Job","tags":["click","context menu","site:A"]})"},
    {"RightClickAction_Tags", S::CoreUi, "caller's event",
     "VekAnalytics::RightClickAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { VekAnalytics::RightClickAction("Delete Job", {"job list"}); },
     R"({"action":"Delete Job","tags":["job list","click","context menu","site:A"]})"},
    {"ToolbarAction", S::CoreUi, "caller's event", "VekAnalytics::ToolbarAction(const std::string& action)",
     [] { VekAnalytics::ToolbarAction("Hold"); }, R"({"action":"Hold","tags":["click","tool bar","site:A"]})"},
    {"ToolbarAction_Tags", S::CoreUi, "caller's event",
     "VekAnalytics::ToolbarAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { VekAnalytics::ToolbarAction("Hold", {"job list"}); },
     R"({"action":"Hold","tags":["job list","click","tool bar","site:A"]})"},
    {"ToolbarAction_EmptyTagList", S::CoreUi, "caller's event",
     "VekAnalytics::ToolbarAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { VekAnalytics::ToolbarAction("Release", {}); },
     R"({"action":"Release","tags":["click","tool bar","site:A"]})"},
    {"SelectViewAction", S::CoreUi, "view selection", "VekAnalytics::SelectViewAction(const std::string& viewName)",
     [] { VekAnalytics::SelectViewAction("Printed Jobs"); },
     R"({"action":"selectView","tags":["click","Printed Jobs","site:A"]})"},
    {"CheckBoxAction", S::CoreUi, "caller's event with data",
     "VekAnalytics::CheckBoxAction(const std::string& name, bool selected)",
     [] { VekAnalytics::CheckBoxAction("Show Thumbnails", true); },
     R"({"action":"Show Thumbnails","data":{"selected":"true"},"tags":["checkBox","site:A"]})"},
    {"CheckBoxAction_Tags", S::CoreUi, "caller's event with data",
     "VekAnalytics::CheckBoxAction(const std::string& name, bool selected, const std::vector<std::string>& tags)",
     [] { VekAnalytics::CheckBoxAction("Show Thumbnails", false, {"job list"}); },
     R"({"action":"Show Thumbnails","data":{"selected":"false"},"tags":["job list","checkBox","site:A"]})"},
    {"ChoiceBoxAction", S::CoreUi, "caller's event with data",
     "VekAnalytics::ChoiceBoxAction(const std::string& name, const std::string& selectedItem)",
     [] { VekAnalytics::ChoiceBoxAction("Paper Size", "A4"); },
     R"({"action":"Paper Size","data":{"selectedItem":"A4"},"tags":["choiceBox","site:A"]})"},
    {"ChoiceBoxAction_Tags", S::CoreUi, "caller's event with data",
     "VekAnalytics::ChoiceBoxAction(const std::string& name, const std::string& selectedItem, "
     "const std::vector<std::string>& tags)",
     [] { VekAnalytics::ChoiceBoxAction("Paper Size", "A4", {"job properties"}); },
     R"({"action":"Paper Size","data":{"selectedItem":"A4"},"tags":["job properties","choiceBox","site:A"]})"},
    {"SendAnalyticsData", S::CoreUi, "caller's event with data",
     "VekAnalytics::SendAnalyticsData(const std::string& action, const std::map<std::string, std::string>& data, "
     "const std::vector<std::string>& tags)",
     [] {
         VekAnalytics::SendAnalyticsData("Export Jobs", {{"format", "csv"}, {"count", "12"}}, {"export"});
     },
     R"({"action":"Export Jobs","data":{"count":"12","format":"csv"},"tags":["export","site:A"]})"},

    // ---- Cloud connection
    {"VekZuAccountAction", S::Cloud, "cloud account or sync step",
     "VekAnalytics::VekZuAnalytics::SendActionData(const VekZuAccountActionData& data)",
     [] {
         VekZu::VekZuAccountActionData data;
         data.action = VekZu::ActionType::Backup;
         data.status = VekZu::ActionStatus::Finished;
         data.result = VekZu::ActionResult::Success;
         data.touchPoint = VekZu::TouchPoint::PelixBlade;
         VekZu::SendActionData(data);
     },
     R"({"action":"Backup","data":{"result":"Success","status":"Finished","touchPoint":"PelixBlade"},)"
     R"("tags":["vekzuconnection"]})"},
    {"VekZuAccountAction_OutsideTables", S::Cloud, "cloud account or sync step",
     "VekAnalytics::VekZuAnalytics::SendActionData(const VekZuAccountActionData& data)",
     [] {
         VekZu::VekZuAccountActionData data;
         data.action = static_cast<VekZu::ActionType>(17);
         data.status = static_cast<VekZu::ActionStatus>(4);
         data.result = static_cast<VekZu::ActionResult>(-1);
         data.touchPoint = VekZu::TouchPoint::None;
         VekZu::SendActionData(data);
     },
     R"({"action":"Unknown","data":{"result":"Unknown","status":"Unknown"},"tags":["vekzuconnection"]})"},
    {"VekZuSyncAction", S::Cloud, "cloud account or sync step",
     "VekAnalytics::VekZuAnalytics::SendActionData(const VekZuSyncActionData& data)",
     [] {
         VekZu::VekZuSyncActionData data;
         data.action = VekZu::ActionType::Publish;
         data.touchPoint = VekZu::TouchPoint::WorkspaceSettings;
         data.status = VekZu::ActionStatus::Started;
         data.result = VekZu::ActionResult::Unknown;
         VekZu::SendActionData(data);
     },
     R"({"action":"Publish","data":{"result":"Unknown","status":"Started","touchPoint":"WorkspaceSettings"},)"
     R"("tags":["vekzuconnection"]})"},
    {"VekZuAction", S::Cloud, "cloud step", "VekAnalytics::VekZuAnalytics::SendActionData(const VekZuActionData& data)",
     [] {
         VekZu::VekZuActionData data;
         data.action = VekZu::ActionType::ZuOnboarding;
         data.touchPoint = VekZu::TouchPoint::Notification;
         VekZu::SendActionData(data);
     },
     R"({"action":"ZuOnboarding","data":{"touchPoint":"Notification"},"tags":["vekzuconnection"]})"},
    {"VekZuPageRedirect", S::Cloud, "cloud page redirect",
     "VekAnalytics::VekZuAnalytics::SendActionData(const VekZuPageRedirectData& data)",
     [] {
         VekZu::VekZuPageRedirectData data;
         data.action = VekZu::ActionType::Redirect;
         data.url = "https://vekzu.example/account";
         VekZu::SendActionData(data);
     },
     R"({"action":"Redirect","data":{"url":"https://vekzu.example/account"},"tags":["vekzuconnection"]})"},

    // ---- Server maintenance
    {"PelixHealthStatus", S::Maintenance, "server health report",
     "VekAnalytics::UpdatePelixHealthStatusAnalytics(const PelixHealthStatusAnalyticsData& data)",
     [] {
         // The action and the tag of this event are fixed text that the caller does not supply.
         // The fields set below are all expected under "data".
         VekAnalytics::PelixHealthStatusAnalyticsData data;
         data.version = "5.1";
         data.codebase = "cb-7";
         data.oem = "Acme";
         data.serialNumber = "SN1234";
         data.productSiebelId = "PS-9";
         data.healthStatus = "ok";
         // Extra pairs are expected side by side with the fixed fields, not in a nested object:
         // "uptime" lands between "serialNumber" and "version". A key equal to a fixed field's
         // name would compete with it for the same place.
         data.additionalData = {{"uptime", "86400"}};
         VekAnalytics::UpdatePelixHealthStatusAnalytics(data);
     },
     R"({"action":"pelix health status update","tags":["pelix health status"],"data":{"codebase":"cb-7",)"
     R"("healthStatus":"ok","oem":"Acme","productSiebelId":"PS-9","serialNumber":"SN1234","uptime":"86400",)"
     R"("version":"5.1"}})"},
    {"PelixAPIUpdate", S::Maintenance, "updater API update",
     "VekAnalytics::SendUpdaterUsageData(const PelixAPIUpdaterUsageData& data)",
     [] {
         VekAnalytics::PelixAPIUpdaterUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixAPI);
         VekAnalytics::SendUpdaterUsageData(data);
     },
     R"({"action":"Pelix Update","data":{"PelixAPIInstalledVersion":"5.1","PelixAPIInstallingVersion":"5.2",)"
     R"("codebase":"cb-7","duration":"1500","kind":"PelixAPI","model":"VP-9000","oem":"Acme","productID":"PID-42",)"
     R"("result":"success","serialNumber":"SN1234"}})"},
    {"PelixQorInstall", S::Maintenance, "updater connector installation",
     "VekAnalytics::SendUpdaterUsageData(const PelixQorInstallUsageData& data)",
     [] {
         VekAnalytics::PelixQorInstallUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixQor);
         data.pelixQorInstalledVersion = "2.0";
         data.pelixQorAvailableVersion = "2.1";
         data.updatedQorViaOnboarding = "true";
         VekAnalytics::SendUpdaterUsageData(data);
     },
     R"({"action":"Pelix Update","data":{"codebase":"cb-7","duration":"1500","kind":"PelixQor","model":"VP-9000",)"
     R"("oem":"Acme","pelixQorAvailableVersion":"2.1","pelixQorInstalledVersion":"2.0","productID":"PID-42",)"
     R"("result":"success","serialNumber":"SN1234","updatedQorViaOnboarding":"true"}})"},
    {"PelixPatchesInstallationInfo", S::Maintenance, "updater patch inventory",
     "VekAnalytics::SendUpdaterUsageData(const PelixPatchesInstallationInfoData& data)",
     [] {
         VekAnalytics::PelixPatchesInstallationInfoData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixPatchInstallationInfo);
         data.installedPatches = {"KB1", "KB2"};
         data.availablePatches = {"KB3"};
         VekAnalytics::SendUpdaterUsageData(data);
     },
     R"({"action":"Pelix Update","data":{"PelixAPIAvailableVersion":"5.2","PelixAPIInstalledVersion":"5.1",)"
     R"("availablePatches":"KB3","codebase":"cb-7","duration":"1500","installedPatches":"KB1,KB2",)"
     R"("kind":"PelixPatchInstallationInfo","model":"VP-9000","oem":"Acme","productID":"PID-42",)"
     R"("result":"success","serialNumber":"SN1234"}})"},
    {"PelixPatchesUpdate", S::Maintenance, "updater patch installation",
     "VekAnalytics::SendUpdaterUsageData(const PelixPatchesUpdaterUsageData& data)",
     [] {
         VekAnalytics::PelixPatchesUpdaterUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixPatches);
         data.installedPatches = {"KB1", "KB2"};
         data.availablePatches = {"KB3", "KB4"};
         data.installingPatches = {"KB3"};
         VekAnalytics::SendUpdaterUsageData(data);
     },
     R"({"action":"Pelix Update","data":{"PelixAPIAvailableVersion":"5.2","PelixAPIInstalledVersion":"5.1",)"
     R"("availablePatches":"KB3,KB4","codebase":"cb-7","duration":"1500","installedPatches":"KB1,KB2",)"
     R"("installingPatches":"KB3","kind":"PelixPatches","model":"VP-9000","oem":"Acme","productID":"PID-42",)"
     R"("result":"success","serialNumber":"SN1234"}})"},
    {"PelixSecurityPatch", S::Maintenance, "updater security patch",
     "VekAnalytics::SendUpdaterUsageData(const PelixSecurityPatchUsageData& data)",
     [] {
         VekAnalytics::PelixSecurityPatchUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixSecurityPatch);
         data.action = "install";
         VekAnalytics::SendUpdaterUsageData(data);
     },
     R"({"action":"Pelix Update","data":{"action":"install","kind":"PelixSecurityPatch","model":"VP-9000",)"
     R"("oem":"Acme","productID":"PID-42","result":"success","serialNumber":"SN1234"}})"},
    {"PelixSilentPatch", S::Maintenance, "updater silent patch",
     "VekAnalytics::SendUpdaterUsageData(const PelixSilentPatchUsageData& data)",
     [] {
         VekAnalytics::PelixSilentPatchUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixSilentPatch);
         data.patchFile = "patch-5.2.1.bin";
         VekAnalytics::SendUpdaterUsageData(data);
     },
     R"({"action":"Pelix Update","data":{"kind":"PelixSilentPatch","model":"VP-9000","oem":"Acme",)"
     R"("patchFile":"patch-5.2.1.bin","productID":"PID-42","result":"success","serialNumber":"SN1234"}})"},

    // ---- Workspace
    {"CustomViewsTracking", S::Workspace, "custom views count",
     "VekAnalytics::CustomViewsTrackingAction(const std::string& tag, const std::string& viewsCount)",
     [] { VekAnalytics::CustomViewsTrackingAction("job list", "4"); },
     R"({"action":"views tracking","tags":["job list","site:A"],"data":{"viewsCount":"4"}})"},
    {"FilterUsage", S::Workspace, "filter usage",
     "VekAnalytics::FilterUsageAction(const std::string& tag, const std::vector<std::string>& searchFields)",
     [] {
         VekAnalytics::FilterUsageAction("job list", {"name", "owner"});
     },
     R"({"action":"filters","tags":["job list","site:A"],"searchfields":["name","owner"]})"},
    {"InlineEditing", S::Workspace, "inline edit", "VekAnalytics::InlineEditingAction(const std::string& tag)",
     [] { VekAnalytics::InlineEditingAction("copies"); }, R"({"action":"inline edit","tags":["copies","site:A"]})"},
    {"LaunchPad", S::Workspace, "launch pad",
     "VekAnalytics::LaunchPadAction(const LaunchPadActionType& type, const std::string& tag)",
     [] { VekAnalytics::LaunchPadAction(VekAnalytics::LaunchPadActionType::LaunchInstalledApp, "Color Editor"); },
     R"({"action":"launchPad","tags":["LaunchInstalledApp","Color Editor"]})"},
    {"LaunchPad_TypeOutsideTable", S::Workspace, "launch pad",
     "VekAnalytics::LaunchPadAction(const LaunchPadActionType& type, const std::string& tag)",
     [] { VekAnalytics::LaunchPadAction(static_cast<VekAnalytics::LaunchPadActionType>(9), "Color Editor"); },
     R"({"action":"launchPad","tags":["","Color Editor"]})"},
    {"ViewsUsages", S::Workspace, "views usage",
     "VekAnalytics::ViewsUsagesAction(const std::string& tag, const std::vector<std::string>& viewFields)",
     [] {
         VekAnalytics::ViewsUsagesAction("job list", {"status", "queue"});
     },
     R"({"action":"views","tags":["job list","site:A"],"viewfields":["status","queue"]})"},
    {"JobGroupCreate", S::Workspace, "job group",
     "VekAnalytics::JobGroupAnalytics::JobGroupCreateAction(JobGroupType groupType, JobGroupCreateResult result, "
     "const JobGroupCreateData& data)",
     [] {
         using namespace VekAnalytics::JobGroupAnalytics;
         JobGroupCreateAction(GroupTypePrint, CreateResultSuccess, JobGroupCreateData{3, 1});
     },
     R"({"action":"Job Group Create","data":{"groupType":"Print","noOfImportJobs":"1","noOfPelixJobs":"3",)"
     R"("result":"Success"},"tags":["jobgroup","site:A"]})"},
    {"JobGroupCreate_OutsideTables", S::Workspace, "job group",
     "VekAnalytics::JobGroupAnalytics::JobGroupCreateAction(JobGroupType groupType, JobGroupCreateResult result, "
     "const JobGroupCreateData& data)",
     [] {
         using namespace VekAnalytics::JobGroupAnalytics;
         JobGroupCreateAction(static_cast<JobGroupType>(7), static_cast<JobGroupCreateResult>(3),
                              JobGroupCreateData{-1, 0});
     },
     R"({"action":"Job Group Create","data":{"groupType":"Unknown","noOfImportJobs":"0","noOfPelixJobs":"-1",)"
     R"("result":"Unknown"},"tags":["jobgroup","site:A"]})"},
    {"JobGroupUpdate", S::Workspace, "job group",
     "VekAnalytics::JobGroupAnalytics::JobGroupUpdateAction(JobGroupType groupType, JobGroupCreateResult result, "
     "const JobGroupUpdateData& data)",
     [] {
         using namespace VekAnalytics::JobGroupAnalytics;
         JobGroupUpdateAction(GroupTypePdf, CreateResultErrored, JobGroupUpdateData{2, 0});
     },
     R"({"action":"Job Group Update","data":{"groupType":"Pdf","noOfImportJobs":"0","noOfPelixJobs":"2",)"
     R"("result":"Errored"},"tags":["jobgroup","site:A"]})"},
    {"SSOLoginLaunch", S::Workspace, "sign-on window",
     "VekAnalytics::SSOAnalytics::SSOLoginLaunchAction(SSOLoginWindow window)",
     [] { VekAnalytics::SSOAnalytics::SSOLoginLaunchAction(VekAnalytics::SSOAnalytics::SSOLoginWindow::LoginWindow); },
     R"({"action":"LoginLaunch","data":{"window":"VekSSOLoginWindow"},"tags":["sso","click","site:A"]})"},
    {"SSOLoginResult", S::Workspace, "sign-on result",
     "VekAnalytics::SSOAnalytics::SSOLoginResult(SSOLoginProcessResult result)",
     [] { VekAnalytics::SSOAnalytics::SSOLoginResult(VekAnalytics::SSOAnalytics::SSOLoginProcessResult::Success); },
     R"({"action":"LoginProcessResult","data":{"result":"Success"},"tags":["sso","click","site:A"]})"},
    {"SSOLoginResult_OutsideTable", S::Workspace, "sign-on result",
     "VekAnalytics::SSOAnalytics::SSOLoginResult(SSOLoginProcessResult result)",
     [] {
         VekAnalytics::SSOAnalytics::SSOLoginResult(static_cast<VekAnalytics::SSOAnalytics::SSOLoginProcessResult>(5));
     },
     R"({"action":"LoginProcessResult","data":{"result":""},"tags":["sso","click","site:A"]})"},
    {"AdvancedSearch", S::Workspace, "advanced search",
     "VekAnalytics::AdvancedSearch(const AdvancedSearchAnalyticsData& data)",
     [] {
         VekAnalytics::AdvancedSearchAnalyticsData data;
         data.criteria = {{"name", "text", "report"}, {"pages", "number", ">10"}};
         VekAnalytics::AdvancedSearch(data);
     },
     R"({"action":"advanced search","tags":["click","site:A"],"data":[{"column":"name","controlType":"text",)"
     R"("query":"report"},{"column":"pages","controlType":"number","query":">10"}]})"},
    {"AdvancedSearch_NoCriteria", S::Workspace, "advanced search",
     "VekAnalytics::AdvancedSearch(const AdvancedSearchAnalyticsData& data)",
     [] { VekAnalytics::AdvancedSearch(VekAnalytics::AdvancedSearchAnalyticsData{}); },
     R"({"action":"advanced search","tags":["click","site:A"],"data":[]})"},
    {"AdvancedSearch_EmptyCriterion", S::Workspace, "advanced search",
     "VekAnalytics::AdvancedSearch(const AdvancedSearchAnalyticsData& data)",
     [] {
         VekAnalytics::AdvancedSearchAnalyticsData data;
         data.criteria = {{"owner", "text", "alice"}, {}};
         VekAnalytics::AdvancedSearch(data);
     },
     R"({"action":"advanced search","tags":["click","site:A"],"data":[{"column":"owner","controlType":"text",)"
     R"("query":"alice"},{"column":"","controlType":"","query":""}]})"},
    {"AddServer", S::Workspace, "server added or removed",
     "VekAnalytics::AddServerAction(const ServerInfoAnalyticsData& info)",
     [] { VekAnalytics::AddServerAction(kServer); },
     R"({"action":"add server","tags":["click"],"data":{"codebase":"cb-7","name":"Press 1","oem":"Acme",)"
     R"("productSiebelId":"PS-9","serialNumber":"SN1234","type":"printer","version":"5.1"}})"},
    {"RemoveServer", S::Workspace, "server added or removed",
     "VekAnalytics::RemoveServerAction(const ServerInfoAnalyticsData& info)",
     [] { VekAnalytics::RemoveServerAction(kServer); },
     R"({"action":"remove server","tags":["click"],"data":{"codebase":"cb-7","name":"Press 1","oem":"Acme",)"
     R"("productSiebelId":"PS-9","serialNumber":"SN1234","type":"printer","version":"5.1"}})"},
    {"AutoReconnectServer", S::Workspace, "server reconnection",
     "VekAnalytics::AutoReconnectServerAction(const AutoReconnectServerInfoAnalyticsData& info)",
     [] {
         VekAnalytics::AutoReconnectServerAction(
             {VekAnalytics::Reconnected, 3u, "printer", "network restored", "SN1234", "PS-9"});
     },
     R"({"action":"auto reconnect server","tags":["Reconnected"],"data":{"productSiebelId":"PS-9",)"
     R"("retryCount":"3","serialNumber":"SN1234","type":"printer"}})"},
    {"AutoReconnectServer_StatusOutsideTable", S::Workspace, "server reconnection",
     "VekAnalytics::AutoReconnectServerAction(const AutoReconnectServerInfoAnalyticsData& info)",
     [] {
         VekAnalytics::AutoReconnectServerAction(
             {static_cast<VekAnalytics::AutoReconnectStatus>(-1), 4294967295u, "printer", "gave up", "SN1234", "PS-9"});
     },
     R"({"action":"auto reconnect server","tags":[""],"data":{"productSiebelId":"PS-9",)"
     R"("retryCount":"4294967295","serialNumber":"SN1234","type":"printer"}})"},

    // ---- Archive manager
    {"JobHouseButtonAction", S::Archive, "caller's event",
     "VekAnalytics::JobHouseAnalytics::ButtonAction(const std::string& action)",
     [] { JobHouse::ButtonAction("Archive Now"); },
     R"({"action":"Archive Now","tags":["archiveManager","click","button","site:A"]})"},
    {"JobHouseButtonAction_Tags", S::Archive, "caller's event",
     "VekAnalytics::JobHouseAnalytics::ButtonAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { JobHouse::ButtonAction("Archive Now", {"job list"}); },
     R"({"action":"Archive Now","tags":["job list","archiveManager","click","button","site:A"]})"},
    {"JobHouseMainMenuAction", S::Archive, "caller's event",
     "VekAnalytics::JobHouseAnalytics::MainMenuAction(const std::string& action)",
     [] { JobHouse::MainMenuAction("Open Archive"); },
     R"({"action":"Open Archive","tags":["archiveManager","click","main menu","site:A"]})"},
    {"JobHouseMainMenuAction_Tags", S::Archive, "caller's event",
     "VekAnalytics::JobHouseAnalytics::MainMenuAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { JobHouse::MainMenuAction("Open Archive", {"file"}); },
     R"({"action":"Open Archive","tags":["file","archiveManager","click","main menu","site:A"]})"},
    {"JobHouseRightClickAction", S::Archive, "caller's event",
     "VekAnalytics::JobHouseAnalytics::RightClickAction(const std::string& action)",
     [] { JobHouse::RightClickAction("Restore Job"); },
     R"({"action":"Restore Job","tags":["archiveManager","click","context menu","site:A"]})"},
    {"JobHouseRightClickAction_Tags", S::Archive, "caller's event",
     "VekAnalytics::JobHouseAnalytics::RightClickAction(const std::string& action, "
     "const std::vector<std::string>& tags)",
     [] { JobHouse::RightClickAction("Restore Job", {"job list"}); },
     R"({"action":"Restore Job","tags":["job list","archiveManager","click","context menu","site:A"]})"},
    {"JobHouseToolbarAction", S::Archive, "caller's event",
     "VekAnalytics::JobHouseAnalytics::ToolbarAction(const std::string& action)",
     [] { JobHouse::ToolbarAction("Refresh Archive"); },
     R"({"action":"Refresh Archive","tags":["archiveManager","click","tool bar","site:A"]})"},
    {"JobHouseToolbarAction_Tags", S::Archive, "caller's event",
     "VekAnalytics::JobHouseAnalytics::ToolbarAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { JobHouse::ToolbarAction("Refresh Archive", {"job list"}); },
     R"({"action":"Refresh Archive","tags":["job list","archiveManager","click","tool bar","site:A"]})"},
    {"JobHouseStatusChange", S::Archive, "archive manager status",
     "VekAnalytics::JobHouseAnalytics::JobHouseStatusChange(int status)", [] { JobHouse::JobHouseStatusChange(1); },
     R"({"action":"ArchiveManagerStatusChange","data":{"enabled":"1"},"tags":["archiveManager","enabled"]})"},
    {"LocationAdded", S::Archive, "archive location added",
     "VekAnalytics::JobHouseAnalytics::LocationAdded(const std::string& path, const std::string& prettyName, "
     "int totalLocationCount)",
     [] { JobHouse::LocationAdded("D:/archive/2025", "Archive 2025", 3); },
     R"({"action":"AddLocationAction","data":{"path":"D:/archive/2025","prettyName":"Archive 2025",)"
     R"("totalLocationCount":"3"},"tags":["archiveManager"]})"},
    {"LocationRemoved", S::Archive, "archive location removed",
     "VekAnalytics::JobHouseAnalytics::LocationRemoved(const std::string& path, int totalLocationCount)",
     [] { JobHouse::LocationRemoved("D:/archive/2024", 2); },
     R"({"action":"RemoveLocationAction","data":{"path":"D:/archive/2024","totalLocationCount":"2"},)"
     R"("tags":["archiveManager"]})"},
    {"LocationSelected", S::Archive, "archive location selected",
     "VekAnalytics::JobHouseAnalytics::LocationSelected(const std::string& path)",
     [] { JobHouse::LocationSelected("D:/archive/2025"); },
     R"({"action":"SelectLocationAction","data":{"path":"D:/archive/2025"},)"
     R"("tags":["archiveManager","choicebox","click"]})"},
    {"LocationUpdated", S::Archive, "archive location updated",
     "VekAnalytics::JobHouseAnalytics::LocationUpdated(const std::string& path, const std::string& prettyName)",
     [] { JobHouse::LocationUpdated("D:/archive/2025", "Current Archive"); },
     R"({"action":"UpdateLocationAction","data":{"path":"D:/archive/2025","prettyName":"Current Archive"},)"
     R"("tags":["archiveManager"]})"},
    {"JobHouseSearchJob", S::Archive, "archive job search",
     "VekAnalytics::JobHouseAnalytics::JobHouseSearchJobAction(const std::string& queryString)",
     [] { JobHouse::JobHouseSearchJobAction("owner:alice"); },
     R"({"action":"SearchJobAction","data":{"kind":"search","queryString":"owner:alice"},"tags":["archiveManager"]})"},
    {"JobHouseClearSearch", S::Archive, "archive job search",
     "VekAnalytics::JobHouseAnalytics::JobHouseClearSearchAction(const std::string& queryString)",
     [] { JobHouse::JobHouseClearSearchAction("owner:alice"); },
     R"({"action":"SearchJobAction","data":{"kind":"clear","queryString":"owner:alice"},"tags":["archiveManager"]})"},
    {"JobHousePageNavigated", S::Archive, "archive page navigation",
     "VekAnalytics::JobHouseAnalytics::JobHousePageNavigated(const std::string& panelLocation, "
     "const std::string& buttonType)",
     [] { JobHouse::JobHousePageNavigated("archived jobs", "next page"); },
     R"({"action":"JobsPageNavigationAction","data":{"buttonType":"next page","panelLocation":"archived jobs"},)"
     R"("tags":["archiveManager","next page"]})"},
    {"JobHouseLocationJobCount", S::Archive, "archive job count",
     "VekAnalytics::JobHouseAnalytics::JobHouseLocationJobCount(const std::string& location, Long32 count)",
     [] { JobHouse::JobHouseLocationJobCount("D:/archive/2025", 128); },
     R"({"action":"LocationJobCount","data":{"count":"128","location":"D:/archive/2025"},"tags":["archiveManager"]})"},
    {"ServerMigrationStart", S::Archive, "server migration start",
     "VekAnalytics::JobHouseAnalytics::ServerMigrationStartEvent(const ServerMigrationStartEventData& data)",
     [] {
         JobHouse::ServerMigrationStartEventData data(MigratedServer());
         data.serverInternalArchivedJobs = 120;
         data.serverExternalArchivedJobs = 30;
         data.migratingToLocation = "D:/archive/2025";
         data.totalDataSize = 8589934592;
         JobHouse::ServerMigrationStartEvent(data);
     },
     R"({"action":"ServerMigrationStartEvent","data":{"codebase":"cb-7","migratingToLocation":"D:/archive/2025",)"
     R"("model":"VP-9000","oem":"Acme","productID":"PID-42","serialNumber":"SN1234",)"
     R"("serverExternalArchivedJobs":"30","serverInternalArchivedJobs":"120","totalDataSize":"8589934592"},)"
     R"("tags":["archiveManager"]})"},
    {"ServerMigrationEnd", S::Archive, "server migration end",
     "VekAnalytics::JobHouseAnalytics::ServerMigrationEndEvent(const ServerMigrationEndEventData& data)",
     [] { JobHouse::ServerMigrationEndEvent(FinishedMigration(JobHouse::MigrationSuccess)); },
     R"({"action":"ServerMigrationEndEvent","data":{"archiveLocation":"D:/archive/2025","codebase":"cb-7",)"
     R"("externalFailedCount":"0","externalSuccessCount":"30","internalFailedCount":"2",)"
     R"("internalSuccessCount":"118","migrationDurationInMilliseconds":"93000","model":"VP-9000","oem":"Acme",)"
     R"("productID":"PID-42","serialNumber":"SN1234","status":"success","totalDataSize":"8589934592"},)"
     R"("tags":["archiveManager"]})"},
    {"ServerMigrationEnd_StatusOutsideTable", S::Archive, "server migration end",
     "VekAnalytics::JobHouseAnalytics::ServerMigrationEndEvent(const ServerMigrationEndEventData& data)",
     [] { JobHouse::ServerMigrationEndEvent(FinishedMigration(static_cast<JobHouse::ServerMigrationStatus>(4))); },
     R"({"action":"ServerMigrationEndEvent","data":{"archiveLocation":"D:/archive/2025","codebase":"cb-7",)"
     R"("externalFailedCount":"0","externalSuccessCount":"30","internalFailedCount":"2",)"
     R"("internalSuccessCount":"118","migrationDurationInMilliseconds":"93000","model":"VP-9000","oem":"Acme",)"
     R"("productID":"PID-42","serialNumber":"SN1234","status":"unknown","totalDataSize":"8589934592"},)"
     R"("tags":["archiveManager"]})"},
};

} // namespace

// Gives the common tags passed to the library when recording starts. The pair "site" and "A" shows
// up in events as "site:A", which the table spells out, so changing it means editing those rows
// too. Not each expected event has the tag; the cloud and add server rows, for example, do not.
// The map is built on the first call, and the returned reference stays valid until static objects
// are destroyed at exit.
const std::map<std::string, std::string>& SampleCommonTags() {
    static const std::map<std::string, std::string> tags = {{"site", "A"}};
    return tags;
}

const std::vector<SampleCall>& SampleCalls() {
    static const std::vector<SampleCall> calls = [] {
        std::vector<SampleCall> all;
        for (const Row& row : kRows) {
            all.push_back({row.name, row.section, row.layout, row.signature, row.call, Json::parse(row.expected)});
        }
        return all;
    }();
    return calls;
}

// Configures the library for the samples and returns the folder where its files are expected. Call
// it before invoking any sample, since the expected events rely on the common tags set here. The
// path is put together from the arguments and not asked of the library, so it must follow the
// library's naming; this function neither creates the folder nor checks that it exists.
std::filesystem::path StartSampleRecording(const std::string& drive, const std::string& folder,
                                           const VekAnalytics::AppInfo& appInfo, const std::string& prefix) {
    // The same drive is the root of the returned path, so the two have to come from one argument.
    vektools::SetSystemDrive(drive);
    VekAnalytics::AnalyticsConfig config;
    // An empty folder leaves the setting out of the configuration altogether instead of storing an
    // empty name. The return statement mirrors this choice: "Samples" gives a path ending in
    // tolVANE/Samples, and an empty name gives one ending in tolVANE/VekServer.
    if (!folder.empty()) {
        config.SetConfig(VekAnalytics::ConfigKeys::key_TOLVANEAnalyticsSaveFolder, folder);
    }
    VekAnalytics::Initialize(config);
    VekAnalytics::SetAppInfo(appInfo);
    VekAnalytics::SetFileNamePrefix(prefix);
    // Uses the same map that the table's "site:A" entries are written for. With other tags, the
    // rows that contain this entry would no longer match.
    VekAnalytics::SetCommonTags(SampleCommonTags());
    // Comes last, so that the application info, the file name prefix and the common tags are
    // already in place when analytics is switched on.
    VekAnalytics::SetAnalyticsEnabled(true);
    // The library names it <drive>\ProgramData\tolVANE\<folder>\; the engine reads the
    // backslashes as separators outside Windows.
    return std::filesystem::path(drive) / "ProgramData" / "tolVANE" / (folder.empty() ? "VekServer" : folder);
}

// Returns a copy of an event without its top-level "timestamp", leaving the argument as it was.
// Recorded events can then be compared with the table, whose expected events have no such key. A
// "timestamp" nested deeper, for instance under "data", is kept and still counts in a comparison.
Json WithoutTimestamp(const Json& event) {
    Json rest = event;
    // Removing by key only makes sense for an object. An array, a string or null is returned
    // unchanged, so a malformed recording shows up as a mismatch in the comparison and not as an
    // error here.
    if (rest.is_object()) {
        rest.erase("timestamp");
    }
    return rest;
}

} // namespace vektools
