// The table of event layouts and of the words the enumerations are saved as. The library's
// tests hold every recorded event against it, and docs/events.md prints it.

#include "event_layouts.h"

#include <algorithm>
#include <utility>

namespace vektools {
namespace {

TagRule Exactly(std::vector<std::string> words) {
    const std::size_t count = words.size();
    return TagRule{std::move(words), count, count};
}

TagRule StartingWith(std::vector<std::string> words) {
    const std::size_t count = words.size();
    return TagRule{std::move(words), count, kAnyCount};
}

TagRule Count(std::size_t count) { return TagRule{{}, count, count}; }

TagRule AtLeast(std::size_t count) { return TagRule{{}, count, kAnyCount}; }

std::vector<std::string> Sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

DataRule NoData() { return DataRule{}; }

DataRule Keys(std::vector<std::string> keys) { return DataRule{DataKind::Keys, {Sorted(std::move(keys))}}; }

DataRule OneOf(std::vector<std::vector<std::string>> sets) {
    for (std::vector<std::string>& set : sets) {
        set = Sorted(std::move(set));
    }
    return DataRule{DataKind::Keys, std::move(sets)};
}

DataRule KeysAndExtra(std::vector<std::string> keys) {
    return DataRule{DataKind::KeysAndExtra, {Sorted(std::move(keys))}};
}

DataRule AnyStrings() { return DataRule{DataKind::AnyStrings, {}}; }

DataRule Criteria(std::vector<std::string> keys) { return DataRule{DataKind::Criteria, {Sorted(std::move(keys))}}; }

using Words = std::vector<std::string>;

const Words kActionTags = {"action", "tags"};
const Words kActionDataTags = {"action", "data", "tags"};
const Words kActionTagsData = {"action", "tags", "data"};
const Words kActionData = {"action", "data"};

// In the catalogue's order of sections. A value without a word saves the fallback that the
// function's header states (the updater record keeps the text set before). Built on first use,
// so that it is ready whenever another file's static objects ask for it.
std::vector<SavedWords> BuildEnumerationWords() {
    return {
        // The cloud connection's action words; each may come with any of its records.
        {"VekZuAnalytics::ActionType",
         {"Unknown", "SignIn", "SignUp", "SignOut", "Backup", "BackupClientLAC", "BackupServerLAC", "BackupTandrelLAC",
          "Restore", "Publish", "InviteUser", "Delete", "Redirect", "ZuOnboarding", "PelixAccountSettings", "BackupHF",
          "RestoreHF"}},
        {"VekZuAnalytics::ActionStatus", {"Unknown", "Started", "Finished", "Launched"}},
        {"VekZuAnalytics::ActionResult", {"Unknown", "Success", "Failure"}},
        // TouchPoint::None, the next value, leaves "touchPoint" out.
        {"VekZuAnalytics::TouchPoint",
         {"Unknown", "PelixBlade", "Notification", "AfterLoginPrompt", "AfterPublishPrompt", "WorkspaceSettings",
          "AccountSettings", "ServerMenu"}},
        // The updater report's "kind" and "result".
        {"UpdaterUsageData::Type",
         {"PelixPatchInstallationInfo", "PelixPatches", "PelixAPI", "PelixQor", "PelixSilentPatch",
          "PelixSecurityPatch"}},
        {"UpdaterUsageData::UpdateResult",
         {"success", "downloadError", "downloadCancelled", "installError", "installCancelled"}},
        {"LaunchPadActionType", {"LaunchAvailableApp", "LaunchInstalledApp", "UpdateInstalledApp"}},
        {"JobGroupAnalytics::JobGroupType", {"Unknown", "Pdf", "Print"}},
        {"JobGroupAnalytics::JobGroupCreateResult", {"Unknown", "Success", "Errored"}},
        {"SSOAnalytics::SSOLoginWindow", {"VekSSOLoginWindow", "VekSSOLoginWebviewWindow"}},
        {"SSOAnalytics::SSOLoginProcessResult", {"Unknown", "Success", "Failed", "Cancelled", "Timeout"}},
        {"AutoReconnectStatus", {"Initialized", "Reconnected", "TimedOut", "Removed"}},
        {"JobHouseAnalytics::ServerMigrationStatus", {"success", "cancelled", "errored", "server_disconnected"}},
    };
}

const Words kUpdaterServer = {"kind", "result", "model", "oem", "serialNumber", "productID"};

Words With(Words base, const Words& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

const Words kMigrationServer = {"model", "oem", "codebase", "serialNumber", "productID"};
const Words kServerInfo = {"type", "version", "name", "codebase", "oem", "serialNumber", "productSiebelId"};

std::vector<Layout> BuildLayouts() {
    const Words& cloudActions = WordsOf("VekZuAnalytics::ActionType");
    const TagRule cloudTags = Exactly({"vekzuconnection"});
    const TagRule archiveTags = Exactly({"archiveManager"});
    const Words patchInventory =
        With(kUpdaterServer, {"codebase", "duration", "PelixAPIInstalledVersion", "PelixAPIAvailableVersion",
                              "installedPatches", "availablePatches"});
    return {
        // Events whose action word is the caller's own: click, check box, choice box and
        // free-form events, and the archive manager's commands.
        {"caller's event", {}, kActionTags, NoData(), {AtLeast(0)}},
        {"caller's event with data", {}, kActionDataTags, AnyStrings(), {AtLeast(0)}},
        // The view's name follows "click", so at least two tags.
        {"view selection", {"selectView"}, kActionTags, NoData(), {TagRule{{"click"}, 2, kAnyCount}}},

        {"cloud account or sync step",
         cloudActions,
         kActionDataTags,
         OneOf({{"result", "status", "touchPoint"}, {"result", "status"}}),
         {cloudTags}},
        {"cloud step", cloudActions, kActionDataTags, OneOf({{"touchPoint"}, {}}), {cloudTags}},
        {"cloud page redirect", cloudActions, kActionDataTags, Keys({"url"}), {cloudTags}},

        {"server health report",
         {"pelix health status update"},
         kActionTagsData,
         KeysAndExtra({"version", "codebase", "oem", "serialNumber", "productSiebelId", "healthStatus"}),
         {Exactly({"pelix health status"})}},

        {"updater API update",
         {"Pelix Update"},
         kActionData,
         Keys(With(kUpdaterServer, {"codebase", "duration", "PelixAPIInstalledVersion", "PelixAPIInstallingVersion"})),
         {}},
        {"updater connector installation",
         {"Pelix Update"},
         kActionData,
         Keys(With(kUpdaterServer, {"codebase", "duration", "pelixQorInstalledVersion", "pelixQorAvailableVersion",
                                    "updatedQorViaOnboarding"})),
         {}},
        {"updater patch installation",
         {"Pelix Update"},
         kActionData,
         Keys(With(patchInventory, {"installingPatches"})),
         {}},
        {"updater patch inventory", {"Pelix Update"}, kActionData, Keys(patchInventory), {}},
        {"updater security patch", {"Pelix Update"}, kActionData, Keys(With(kUpdaterServer, {"action"})), {}},
        {"updater silent patch", {"Pelix Update"}, kActionData, Keys(With(kUpdaterServer, {"patchFile"})), {}},

        {"custom views count", {"views tracking"}, kActionTagsData, Keys({"viewsCount"}), {AtLeast(1)}},
        {"filter usage", {"filters"}, {"action", "tags", "searchfields"}, NoData(), {AtLeast(1)}},
        {"views usage", {"views"}, {"action", "tags", "viewfields"}, NoData(), {AtLeast(1)}},
        {"inline edit", {"inline edit"}, kActionTags, NoData(), {AtLeast(1)}},
        {"launch pad", {"launchPad"}, kActionTags, NoData(), {Count(2)}},
        {"job group",
         {"Job Group Create", "Job Group Update"},
         kActionDataTags,
         Keys({"groupType", "result", "noOfPelixJobs", "noOfImportJobs"}),
         {StartingWith({"jobgroup"})}},
        {"advanced search",
         {"advanced search"},
         kActionTagsData,
         Criteria({"column", "controlType", "query"}),
         {StartingWith({"click"})}},
        {"server added or removed",
         {"add server", "remove server"},
         kActionTagsData,
         Keys(kServerInfo),
         {Exactly({"click"})}},
        {"server reconnection",
         {"auto reconnect server"},
         kActionTagsData,
         Keys({"retryCount", "type", "serialNumber", "productSiebelId"}),
         {Count(1)}},
        {"sign-on window", {"LoginLaunch"}, kActionDataTags, Keys({"window"}), {StartingWith({"sso", "click"})}},
        {"sign-on result", {"LoginProcessResult"}, kActionDataTags, Keys({"result"}), {StartingWith({"sso", "click"})}},

        {"archive manager status",
         {"ArchiveManagerStatusChange"},
         kActionDataTags,
         Keys({"enabled"}),
         {TagRule{{"archiveManager"}, 2, 2}}},
        {"archive location added",
         {"AddLocationAction"},
         kActionDataTags,
         Keys({"path", "prettyName", "totalLocationCount"}),
         {archiveTags}},
        {"archive location removed",
         {"RemoveLocationAction"},
         kActionDataTags,
         Keys({"path", "totalLocationCount"}),
         {archiveTags}},
        {"archive location selected",
         {"SelectLocationAction"},
         kActionDataTags,
         Keys({"path"}),
         {Exactly({"archiveManager", "choicebox", "click"})}},
        {"archive location updated",
         {"UpdateLocationAction"},
         kActionDataTags,
         Keys({"path", "prettyName"}),
         {archiveTags}},
        {"archive job search", {"SearchJobAction"}, kActionDataTags, Keys({"kind", "queryString"}), {archiveTags}},
        {"archive page navigation",
         {"JobsPageNavigationAction"},
         kActionDataTags,
         Keys({"buttonType", "panelLocation"}),
         {TagRule{{"archiveManager"}, 2, 2}}},
        {"archive job count", {"LocationJobCount"}, kActionDataTags, Keys({"count", "location"}), {archiveTags}},
        {"server migration start",
         {"ServerMigrationStartEvent"},
         kActionDataTags,
         Keys(With(kMigrationServer, {"serverInternalArchivedJobs", "serverExternalArchivedJobs", "migratingToLocation",
                                      "totalDataSize"})),
         {archiveTags}},
        {"server migration end",
         {"ServerMigrationEndEvent"},
         kActionDataTags,
         Keys(With(kMigrationServer,
                   {"internalSuccessCount", "internalFailedCount", "externalSuccessCount", "externalFailedCount",
                    "status", "archiveLocation", "totalDataSize", "migrationDurationInMilliseconds"})),
         {archiveTags}},
    };
}

std::string Listed(const std::vector<std::string>& words) {
    if (words.empty()) {
        return "none";
    }
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "`" : ", `") + Json(word).dump() + "`";
    }
    return text;
}

std::string DescribeTags(const TagRule& rule) {
    std::string count = rule.minCount == 0 && rule.maxCount == kAnyCount ? "any number"
                        : rule.minCount == rule.maxCount                 ? std::to_string(rule.minCount)
                        : rule.maxCount == kAnyCount
                            ? "at least " + std::to_string(rule.minCount)
                            : std::to_string(rule.minCount) + " to " + std::to_string(rule.maxCount);
    return count + (rule.first.empty() ? std::string() : ", first " + Listed(rule.first));
}

std::string DescribeData(const DataRule& rule) {
    switch (rule.kind) {
    case DataKind::Keys: {
        std::string text;
        for (const std::vector<std::string>& set : rule.keySets) {
            text += (text.empty() ? "" : " or ") + std::string(set.empty() ? "empty" : Listed(set));
        }
        return text;
    }
    case DataKind::KeysAndExtra:
        return Listed(rule.keySets.front()) + " and the caller's own";
    case DataKind::AnyStrings:
        return "the caller's own";
    case DataKind::Criteria:
        return "a list of criteria, each " + Listed(rule.keySets.front());
    }
    return std::string();
}

} // namespace

const std::vector<Layout>& EventLayouts() {
    static const std::vector<Layout> layouts = BuildLayouts();
    return layouts;
}

const Layout* FindLayout(const std::string& name) {
    for (const Layout& layout : EventLayouts()) {
        if (layout.name == name) {
            return &layout;
        }
    }
    return nullptr;
}

std::string DescribeLayout(const Layout& layout) {
    std::string text = "root " + Listed(layout.rootKeys) + ", `\"timestamp\"`";
    if (std::find(layout.rootKeys.begin(), layout.rootKeys.end(), "data") != layout.rootKeys.end()) {
        text += "; data " + DescribeData(layout.data);
    }
    if (!layout.tags.empty()) {
        text += "; tags " + DescribeTags(layout.tags.front());
    }
    return text + "; action " + (layout.actions.empty() ? std::string("the caller's own") : Listed(layout.actions));
}

const std::vector<SavedWords>& EnumerationWords() {
    static const std::vector<SavedWords> words = BuildEnumerationWords();
    return words;
}

const std::vector<std::string>& WordsOf(const std::string& enumeration) {
    static const std::vector<std::string> none;
    for (const SavedWords& saved : EnumerationWords()) {
        if (saved.enumeration == enumeration) {
            return saved.words;
        }
    }
    return none;
}

} // namespace vektools
