// Writes the event catalogue (docs/events.md): calls every exported event function once with
// sample values on the real library and engine, and shows the record each call saved.
//
// Usage: vek_catalogue <work folder> <output file>
// The work folder (created when missing, and it must be empty) stands in for the system drive;
// the engine saves its batch files under it.

#include "saved_record.h"

#include "VekAnalytics/AdvancedSearch.h"
#include "VekAnalytics/JobGroupAnalytics.h"
#include "VekAnalytics/JobHouseAnalytics.h"
#include "VekAnalytics/Maintenance.h"
#include "VekAnalytics/SSOAnalytics.h"
#include "VekAnalytics/ServerConnections.h"
#include "VekAnalytics/VekAnalytics.h"
#include "VekAnalytics/VekZuAnalytics.h"
#include "VekAnalytics/WorkspaceAnalytics.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace JobHouse = VekAnalytics::JobHouseAnalytics;
namespace VekZu = VekAnalytics::VekZuAnalytics;

// The common tag set before every call, so that the catalogue shows which events carry the
// common tags: their tag lists end with "site:A".
const char* const kCommonTagKey = "site";
const char* const kCommonTagValue = "A";

enum class Section { CoreUi, Cloud, Maintenance, Workspace, Archive };

struct SectionInfo {
    Section section;
    const char* title;
    const char* about;
};

const SectionInfo kSections[] = {
    {Section::CoreUi, "Core user-interface events",
     "Generic commands, views, check boxes and choice boxes (`VekAnalytics/VekAnalytics.h`)."},
    {Section::Cloud, "Cloud connection",
     "Steps of the connection to the VekZu cloud service (`VekAnalytics/VekZuAnalytics.h`)."},
    {Section::Maintenance, "Server maintenance",
     "Server health reports and updater reports (`VekAnalytics/Maintenance.h`)."},
    {Section::Workspace, "Workspace",
     "Views, filters, inline edits, the launch pad, job groups, single sign-on, advanced search and "
     "server connections (`VekAnalytics/WorkspaceAnalytics.h`, `JobGroupAnalytics.h`, `SSOAnalytics.h`, "
     "`AdvancedSearch.h`, `ServerConnections.h`)."},
    {Section::Archive, "Archive manager",
     "Commands, status, locations, the job list and server migrations "
     "(`VekAnalytics/JobHouseAnalytics.h`)."},
};

// One exported event function overload: where the catalogue lists it, how it is shown, and
// one call of it with sample values.
struct Entry {
    Section section;
    const char* signature;
    void (*call)();
};

void FillUpdaterServer(VekAnalytics::UpdaterUsageData& data, VekAnalytics::UpdaterUsageData::Type type) {
    data.model = "VP-9000";
    data.oem = "Acme";
    data.codebase = "cb-7";
    data.serialNumber = "SN1234";
    data.productID = "PID-42";
    data.pelixAPIInstalledVersion = "5.1";
    data.pelixAPIAvailableVersion = "5.2";
    data.duration = 1500;
    data.SetType(type);
    data.SetResult(VekAnalytics::UpdaterUsageData::Success);
}

JobHouse::ServerMigrationEventData MigratedServer() {
    JobHouse::ServerMigrationEventData server;
    server.model = "VP-9000";
    server.oem = "Acme";
    server.codebase = "cb-7";
    server.serialNumber = "SN1234";
    server.productID = "PID-42";
    return server;
}

const Entry kEntries[] = {
    // ---- Core user-interface events
    {Section::CoreUi, "VekAnalytics::ButtonAction(const std::string& action)",
     [] { VekAnalytics::ButtonAction("Print"); }},
    {Section::CoreUi, "VekAnalytics::ButtonAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { VekAnalytics::ButtonAction("Print", {"queue"}); }},
    {Section::CoreUi, "VekAnalytics::KeyboardShortcutAction(const std::string& action)",
     [] { VekAnalytics::KeyboardShortcutAction("Refresh"); }},
    {Section::CoreUi, "VekAnalytics::MainMenuAction(const std::string& action)",
     [] { VekAnalytics::MainMenuAction("Preferences"); }},
    {Section::CoreUi, "VekAnalytics::MainMenuAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { VekAnalytics::MainMenuAction("Preferences", {"settings"}); }},
    {Section::CoreUi, "VekAnalytics::RightClickAction(const std::string& action)",
     [] { VekAnalytics::RightClickAction("Delete Job"); }},
    {Section::CoreUi,
     "VekAnalytics::RightClickAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { VekAnalytics::RightClickAction("Delete Job", {"job list"}); }},
    {Section::CoreUi, "VekAnalytics::ToolbarAction(const std::string& action)",
     [] { VekAnalytics::ToolbarAction("Hold"); }},
    {Section::CoreUi, "VekAnalytics::ToolbarAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { VekAnalytics::ToolbarAction("Hold", {"job list"}); }},
    {Section::CoreUi, "VekAnalytics::SelectViewAction(const std::string& viewName)",
     [] { VekAnalytics::SelectViewAction("Printed Jobs"); }},
    {Section::CoreUi, "VekAnalytics::CheckBoxAction(const std::string& name, bool selected)",
     [] { VekAnalytics::CheckBoxAction("Show Thumbnails", true); }},
    {Section::CoreUi,
     "VekAnalytics::CheckBoxAction(const std::string& name, bool selected, const std::vector<std::string>& tags)",
     [] { VekAnalytics::CheckBoxAction("Show Thumbnails", false, {"job list"}); }},
    {Section::CoreUi, "VekAnalytics::ChoiceBoxAction(const std::string& name, const std::string& selectedItem)",
     [] { VekAnalytics::ChoiceBoxAction("Paper Size", "A4"); }},
    {Section::CoreUi,
     "VekAnalytics::ChoiceBoxAction(const std::string& name, const std::string& selectedItem, "
     "const std::vector<std::string>& tags)",
     [] { VekAnalytics::ChoiceBoxAction("Paper Size", "A4", {"job properties"}); }},
    {Section::CoreUi,
     "VekAnalytics::SendAnalyticsData(const std::string& action, const std::map<std::string, std::string>& data, "
     "const std::vector<std::string>& tags)",
     [] { VekAnalytics::SendAnalyticsData("Export Jobs", {{"format", "csv"}, {"count", "12"}}, {"export"}); }},

    // ---- Cloud connection
    {Section::Cloud, "VekAnalytics::VekZuAnalytics::SendActionData(const VekZuAccountActionData& data)",
     [] {
         VekZu::VekZuAccountActionData data;
         data.action = VekZu::ActionType::Backup;
         data.status = VekZu::ActionStatus::Finished;
         data.result = VekZu::ActionResult::Success;
         data.touchPoint = VekZu::TouchPoint::PelixBlade;
         VekZu::SendActionData(data);
     }},
    {Section::Cloud, "VekAnalytics::VekZuAnalytics::SendActionData(const VekZuSyncActionData& data)",
     [] {
         VekZu::VekZuSyncActionData data;
         data.action = VekZu::ActionType::Publish;
         data.touchPoint = VekZu::TouchPoint::WorkspaceSettings;
         data.status = VekZu::ActionStatus::Started;
         data.result = VekZu::ActionResult::Unknown;
         VekZu::SendActionData(data);
     }},
    {Section::Cloud, "VekAnalytics::VekZuAnalytics::SendActionData(const VekZuActionData& data)",
     [] {
         VekZu::VekZuActionData data;
         data.action = VekZu::ActionType::ZuOnboarding;
         data.touchPoint = VekZu::TouchPoint::Notification;
         VekZu::SendActionData(data);
     }},
    {Section::Cloud, "VekAnalytics::VekZuAnalytics::SendActionData(const VekZuPageRedirectData& data)",
     [] {
         VekZu::VekZuPageRedirectData data;
         data.action = VekZu::ActionType::Redirect;
         data.url = "https://vekzu.example/account";
         VekZu::SendActionData(data);
     }},

    // ---- Server maintenance
    {Section::Maintenance, "VekAnalytics::UpdatePelixHealthStatusAnalytics(const PelixHealthStatusAnalyticsData& data)",
     [] {
         VekAnalytics::PelixHealthStatusAnalyticsData data;
         data.version = "5.1";
         data.codebase = "cb-7";
         data.oem = "Acme";
         data.serialNumber = "SN1234";
         data.productSiebelId = "PS-9";
         data.healthStatus = "ok";
         data.additionalData = {{"uptime", "86400"}};
         VekAnalytics::UpdatePelixHealthStatusAnalytics(data);
     }},
    {Section::Maintenance, "VekAnalytics::SendUpdaterUsageData(const PelixAPIUpdaterUsageData& data)",
     [] {
         VekAnalytics::PelixAPIUpdaterUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixAPI);
         VekAnalytics::SendUpdaterUsageData(data);
     }},
    {Section::Maintenance, "VekAnalytics::SendUpdaterUsageData(const PelixQorInstallUsageData& data)",
     [] {
         VekAnalytics::PelixQorInstallUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixQor);
         data.pelixQorInstalledVersion = "2.0";
         data.pelixQorAvailableVersion = "2.1";
         data.updatedQorViaOnboarding = "true";
         VekAnalytics::SendUpdaterUsageData(data);
     }},
    {Section::Maintenance, "VekAnalytics::SendUpdaterUsageData(const PelixPatchesInstallationInfoData& data)",
     [] {
         VekAnalytics::PelixPatchesInstallationInfoData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixPatchInstallationInfo);
         data.installedPatches = {"KB1", "KB2"};
         data.availablePatches = {"KB3"};
         VekAnalytics::SendUpdaterUsageData(data);
     }},
    {Section::Maintenance, "VekAnalytics::SendUpdaterUsageData(const PelixPatchesUpdaterUsageData& data)",
     [] {
         VekAnalytics::PelixPatchesUpdaterUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixPatches);
         data.installedPatches = {"KB1", "KB2"};
         data.availablePatches = {"KB3", "KB4"};
         data.installingPatches = {"KB3"};
         VekAnalytics::SendUpdaterUsageData(data);
     }},
    {Section::Maintenance, "VekAnalytics::SendUpdaterUsageData(const PelixSecurityPatchUsageData& data)",
     [] {
         VekAnalytics::PelixSecurityPatchUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixSecurityPatch);
         data.action = "install";
         VekAnalytics::SendUpdaterUsageData(data);
     }},
    {Section::Maintenance, "VekAnalytics::SendUpdaterUsageData(const PelixSilentPatchUsageData& data)",
     [] {
         VekAnalytics::PelixSilentPatchUsageData data;
         FillUpdaterServer(data, VekAnalytics::UpdaterUsageData::PelixSilentPatch);
         data.patchFile = "patch-5.2.1.bin";
         VekAnalytics::SendUpdaterUsageData(data);
     }},

    // ---- Workspace
    {Section::Workspace, "VekAnalytics::CustomViewsTrackingAction(const std::string& tag, const std::string& viewsCount)",
     [] { VekAnalytics::CustomViewsTrackingAction("job list", "4"); }},
    {Section::Workspace,
     "VekAnalytics::FilterUsageAction(const std::string& tag, const std::vector<std::string>& searchFields)",
     [] { VekAnalytics::FilterUsageAction("job list", {"name", "owner"}); }},
    {Section::Workspace, "VekAnalytics::InlineEditingAction(const std::string& tag)",
     [] { VekAnalytics::InlineEditingAction("copies"); }},
    {Section::Workspace, "VekAnalytics::LaunchPadAction(const LaunchPadActionType& type, const std::string& tag)",
     [] { VekAnalytics::LaunchPadAction(VekAnalytics::LaunchPadActionType::LaunchInstalledApp, "Color Editor"); }},
    {Section::Workspace,
     "VekAnalytics::ViewsUsagesAction(const std::string& tag, const std::vector<std::string>& viewFields)",
     [] { VekAnalytics::ViewsUsagesAction("job list", {"status", "queue"}); }},
    {Section::Workspace,
     "VekAnalytics::JobGroupAnalytics::JobGroupCreateAction(JobGroupType groupType, JobGroupCreateResult result, "
     "const JobGroupCreateData& data)",
     [] {
         using namespace VekAnalytics::JobGroupAnalytics;
         JobGroupCreateAction(GroupTypePrint, CreateResultSuccess, JobGroupCreateData{3, 1});
     }},
    {Section::Workspace,
     "VekAnalytics::JobGroupAnalytics::JobGroupUpdateAction(JobGroupType groupType, JobGroupCreateResult result, "
     "const JobGroupUpdateData& data)",
     [] {
         using namespace VekAnalytics::JobGroupAnalytics;
         JobGroupUpdateAction(GroupTypePdf, CreateResultErrored, JobGroupUpdateData{2, 0});
     }},
    {Section::Workspace, "VekAnalytics::SSOAnalytics::SSOLoginLaunchAction(SSOLoginWindow window)",
     [] { VekAnalytics::SSOAnalytics::SSOLoginLaunchAction(VekAnalytics::SSOAnalytics::SSOLoginWindow::LoginWindow); }},
    {Section::Workspace, "VekAnalytics::SSOAnalytics::SSOLoginResult(SSOLoginProcessResult result)",
     [] { VekAnalytics::SSOAnalytics::SSOLoginResult(VekAnalytics::SSOAnalytics::SSOLoginProcessResult::Success); }},
    {Section::Workspace, "VekAnalytics::AdvancedSearch(const AdvancedSearchAnalyticsData& data)",
     [] {
         VekAnalytics::AdvancedSearchAnalyticsData data;
         data.criteria = {{"name", "text", "report"}, {"pages", "number", ">10"}};
         VekAnalytics::AdvancedSearch(data);
     }},
    {Section::Workspace, "VekAnalytics::AddServerAction(const ServerInfoAnalyticsData& info)",
     [] { VekAnalytics::AddServerAction({"printer", "5.1", "Press 1", "cb-7", "Acme", "SN1234", "PS-9"}); }},
    {Section::Workspace, "VekAnalytics::RemoveServerAction(const ServerInfoAnalyticsData& info)",
     [] { VekAnalytics::RemoveServerAction({"printer", "5.1", "Press 1", "cb-7", "Acme", "SN1234", "PS-9"}); }},
    {Section::Workspace, "VekAnalytics::AutoReconnectServerAction(const AutoReconnectServerInfoAnalyticsData& info)",
     [] {
         VekAnalytics::AutoReconnectServerAction(
             {VekAnalytics::Reconnected, 3u, "printer", "network restored", "SN1234", "PS-9"});
     }},

    // ---- Archive manager
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::ButtonAction(const std::string& action)",
     [] { JobHouse::ButtonAction("Archive Now"); }},
    {Section::Archive,
     "VekAnalytics::JobHouseAnalytics::ButtonAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { JobHouse::ButtonAction("Archive Now", {"job list"}); }},
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::MainMenuAction(const std::string& action)",
     [] { JobHouse::MainMenuAction("Open Archive"); }},
    {Section::Archive,
     "VekAnalytics::JobHouseAnalytics::MainMenuAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { JobHouse::MainMenuAction("Open Archive", {"file"}); }},
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::RightClickAction(const std::string& action)",
     [] { JobHouse::RightClickAction("Restore Job"); }},
    {Section::Archive,
     "VekAnalytics::JobHouseAnalytics::RightClickAction(const std::string& action, "
     "const std::vector<std::string>& tags)",
     [] { JobHouse::RightClickAction("Restore Job", {"job list"}); }},
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::ToolbarAction(const std::string& action)",
     [] { JobHouse::ToolbarAction("Refresh Archive"); }},
    {Section::Archive,
     "VekAnalytics::JobHouseAnalytics::ToolbarAction(const std::string& action, const std::vector<std::string>& tags)",
     [] { JobHouse::ToolbarAction("Refresh Archive", {"job list"}); }},
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::JobHouseStatusChange(int status)",
     [] { JobHouse::JobHouseStatusChange(1); }},
    {Section::Archive,
     "VekAnalytics::JobHouseAnalytics::LocationAdded(const std::string& path, const std::string& prettyName, "
     "int totalLocationCount)",
     [] { JobHouse::LocationAdded("D:/archive/2025", "Archive 2025", 3); }},
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::LocationRemoved(const std::string& path, int totalLocationCount)",
     [] { JobHouse::LocationRemoved("D:/archive/2024", 2); }},
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::LocationSelected(const std::string& path)",
     [] { JobHouse::LocationSelected("D:/archive/2025"); }},
    {Section::Archive,
     "VekAnalytics::JobHouseAnalytics::LocationUpdated(const std::string& path, const std::string& prettyName)",
     [] { JobHouse::LocationUpdated("D:/archive/2025", "Current Archive"); }},
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::JobHouseSearchJobAction(const std::string& queryString)",
     [] { JobHouse::JobHouseSearchJobAction("owner:alice"); }},
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::JobHouseClearSearchAction(const std::string& queryString)",
     [] { JobHouse::JobHouseClearSearchAction("owner:alice"); }},
    {Section::Archive,
     "VekAnalytics::JobHouseAnalytics::JobHousePageNavigated(const std::string& panelLocation, "
     "const std::string& buttonType)",
     [] { JobHouse::JobHousePageNavigated("archived jobs", "next page"); }},
    {Section::Archive,
     "VekAnalytics::JobHouseAnalytics::JobHouseLocationJobCount(const std::string& location, Long32 count)",
     [] { JobHouse::JobHouseLocationJobCount("D:/archive/2025", 128); }},
    {Section::Archive,
     "VekAnalytics::JobHouseAnalytics::ServerMigrationStartEvent(const ServerMigrationStartEventData& data)",
     [] {
         JobHouse::ServerMigrationStartEventData data(MigratedServer());
         data.serverInternalArchivedJobs = 120;
         data.serverExternalArchivedJobs = 30;
         data.migratingToLocation = "D:/archive/2025";
         data.totalDataSize = 8589934592;
         JobHouse::ServerMigrationStartEvent(data);
     }},
    {Section::Archive, "VekAnalytics::JobHouseAnalytics::ServerMigrationEndEvent(const ServerMigrationEndEventData& data)",
     [] {
         JobHouse::ServerMigrationEndEventData data(MigratedServer());
         data.internalSuccessCount = 118;
         data.internalFailedCount = 2;
         data.externalSuccessCount = 30;
         data.externalFailedCount = 0;
         data.status = JobHouse::MigrationSuccess;
         data.archiveLocation = "D:/archive/2025";
         data.totalDataSize = 8589934592;
         data.migrationDurationInMilliseconds = 93000;
         JobHouse::ServerMigrationEndEvent(data);
     }},
};

// The engine's save folder under the stand-in drive: <drive>\ProgramData\tolVANE\VekServer\,
// whose backslashes the engine reads as separators outside Windows.
fs::path SaveFolder(const fs::path& drive) { return drive / "ProgramData" / "tolVANE" / "VekServer"; }

void SetSystemDrive(const fs::path& drive) {
    const std::string value = drive.string();
#if defined(_WIN32)
    if (_putenv_s("SYSTEMDRIVE", value.c_str()) != 0) {
#else
    if (setenv("SYSTEMDRIVE", value.c_str(), 1) != 0) {
#endif
        throw std::runtime_error("cannot set SYSTEMDRIVE");
    }
}

// What one call saved: exactly one new batch file holding exactly one event.
struct Saved {
    std::string header;
    catalogue::SavedRecord record;
};

Saved ReadSavedEvent(const fs::path& folder, std::set<fs::path>& seen, const char* signature) {
    const std::vector<fs::path> files = catalogue::NewBatchFiles(folder, seen);
    if (files.size() != 1) {
        throw std::runtime_error(std::string(signature) + ": expected one new batch file, found " +
                                 std::to_string(files.size()));
    }
    const std::vector<std::string> lines = catalogue::ReadLines(files.front());
    if (lines.size() != 2) {
        throw std::runtime_error(std::string(signature) + ": expected one event in " + files.front().string() +
                                 ", found " + std::to_string(lines.size() - 1));
    }
    return {lines[0], catalogue::ReadRecord(lines[1])};
}

std::string JoinTags(const std::vector<std::string>& tags) {
    if (tags.empty()) {
        return "none (an empty list)";
    }
    std::string text;
    for (const std::string& tag : tags) {
        text += (text.empty() ? "`" : ", `") + tag + "`";
    }
    return text;
}

void WriteEntry(std::ostream& out, const Entry& entry, const catalogue::SavedRecord& record) {
    out << "### `" << entry.signature << "`\n\n";
    out << "- Action: " << (record.action.empty() ? "none" : "`" + record.action + "`") << "\n";
    if (record.tagLists.empty()) {
        out << "- Tags: none (the record has no \"tags\" member)\n";
    } else if (record.tagLists.size() == 1) {
        out << "- Tags: " << JoinTags(record.tagLists.front()) << "\n";
    } else {
        for (std::size_t i = 0; i < record.tagLists.size(); ++i) {
            out << "- Tags (\"tags\" member " << i + 1 << " of " << record.tagLists.size()
                << "): " << JoinTags(record.tagLists[i]) << "\n";
        }
    }
    out << "\n```json\n" << record.line << "\n```\n\n";
}

void WriteIntroduction(std::ostream& out, const std::string& header) {
    out << "# Event catalogue\n\n"
           "<!-- Generated by tools/catalogue from the library itself; do not edit by hand. -->\n\n"
           "Generated file: every exported event function of VekAnalytics, every overload, called once with\n"
           "sample values on the real library and engine, with the record the engine saved. Regenerate it\n"
           "with `tools/update-catalogue.sh` after changing an event; the test `catalogue` fails while this\n"
           "file differs from what the library records.\n\n"
           "## How to read a record\n\n"
           "Each record below is one event line of a batch file (see docs/batch-format.md)\n"
           "exactly as the engine saved it, except for the value of `\"timestamp\"` (milliseconds since\n"
           "1970), which is replaced by the sample value "
        << catalogue::kSampleTimestamp
        << ".\n\n"
           "- Action: the value of `\"action\"`, the event's action word. Where the function takes an\n"
           "  `action` or `name` argument, it is that argument's sample value.\n"
           "- Tags: the entries of `\"tags\"`, in order. The catalogue runs with the common tag `"
        << kCommonTagKey << "` = `" << kCommonTagValue
        << "`\n"
           "  (`SetCommonTags`), so an event whose tags end with `\""
        << kCommonTagKey << ":" << kCommonTagValue
        << "\"` carries the common tags; one\n"
           "  without it never does. An event may have more than one `\"tags\"` member; a DOM parser keeps\n"
           "  only one of them, so each is listed.\n\n"
           "Every batch file starts with a header line before its events; the catalogue's batches hold one\n"
           "event each:\n\n"
           "```json\n"
        << header << "\n```\n\n";
}

std::string BuildCatalogue(const fs::path& drive) {
    const fs::path folder = SaveFolder(drive);
    SetSystemDrive(drive);
    VekAnalytics::Initialize();
    VekAnalytics::SetAppInfo({"VekServer Client", "7.2.0", "catalogue"});
    VekAnalytics::SetCommonTags({{kCommonTagKey, kCommonTagValue}});
    VekAnalytics::SetAnalyticsEnabled(true);

    std::set<fs::path> seen;
    std::vector<catalogue::SavedRecord> records;
    std::string header;
    for (const Entry& entry : kEntries) {
        entry.call();
        VekAnalytics::Flush();
        Saved saved = ReadSavedEvent(folder, seen, entry.signature);
        if (header.empty()) {
            header = saved.header;
        }
        records.push_back(std::move(saved.record));
    }
    VekAnalytics::SetAnalyticsEnabled(false);
    VekAnalytics::UnInitialize();

    std::ostringstream out;
    WriteIntroduction(out, header);
    for (const SectionInfo& section : kSections) {
        out << "## " << section.title << "\n\n" << section.about << "\n\n";
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (kEntries[i].section == section.section) {
                WriteEntry(out, kEntries[i], records[i]);
            }
        }
    }
    std::string text = out.str();
    text.pop_back(); // one line end at the end of the file, not a blank line
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <work folder> <output file>\n";
        return 2;
    }
    try {
        const fs::path drive = fs::absolute(argv[1]);
        fs::create_directories(drive);
        if (!fs::is_empty(drive)) {
            throw std::runtime_error(drive.string() + " is not empty; give a new or empty work folder");
        }
        const std::string text = BuildCatalogue(drive);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
    } catch (const std::exception& error) {
        std::cerr << "vek_catalogue: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
