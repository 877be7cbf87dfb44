/*
 * Pairs saved events, written as single lines of JSON, with the name of the layout each must be
 * recognized as. Tests either walk the whole table or ask for the event of one layout by name, and
 * then parse the text into a Json value to hand to the layout check. The table is constant and the
 * helpers keep no state, so they can be used in any order. Everything is inline, which lets
 * several source files of one test program include the header without clashing definitions. A line
 * that does not parse is recorded as a failure of the running test.
 */
#pragma once

// One event of each layout the library writes, as saved, with the layout it must be taken for:
// the layout check's tests and the inspector's share them.

#include "vektools/saved_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>

namespace layoutsamples {

// An aggregate of pointers to string literals: the rows own nothing, copies are cheap and stay
// valid for the whole run. The rows are filled by position, so the order of the members must match
// the order of the values in kSamples.
struct Sample {
    // Letters and digits only, and different in each row, which suits a GoogleTest case name. Rows
    // of the same layout are told apart by a number at the end, as in CloudStep1 and CloudStep2.
    const char* name;
    // Must match the name in the layout table letter for letter, because it is compared with the
    // verdict's layout. A name that begins with "caller's event" also makes the layout test expect
    // the verdict's callers flag to be set.
    const char* layout;
    // The complete event, with its root keys in the order in which they are saved. The check looks
    // at that order, so tidying the keys of a row would turn it into a misfit.
    const char* event;
};

// Lets GoogleTest print a row as its name and event when a case fails, instead of as raw bytes.
// The lookup goes by the namespace of Sample, so the function has to stay beside it.
inline void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.name << ": " << sample.event; }

// Numbers inside "data" are written as strings, and only "timestamp" is a JSON integer. Some of
// them sit at the limits of integer types: retryCount is 4294967295, or 2^32-1, count is
// -2147483648, or -2^31, and one totalDataSize is 4294967296, just past 32 bits. The place of
// "tags" depends on the layout: before "data" in a server health report, after it in a cloud step,
// absent in the updater events. "data" can also be an array, as in CloudStep2. The order of rows
// of the same layout matters to SampleOf, which takes the first.
inline const Sample kSamples[] = {
    {"CallersEvent1", "caller's event",
     R"({"action":"Print","tags":["click","button","site:A"],"timestamp":1714557600000})"},
    {"CallersEvent2", "caller's event", R"({"action":"","tags":[],"timestamp":1})"},
    {"CallersEvent3", "caller's event",
     R"({"action":"Open","tags":["archiveManager","click","main menu"],"timestamp":2})"},
    {"CallersEventWithData1", "caller's event with data",
     R"({"action":"Duplex","data":{"selected":"false"},"tags":["checkBox"],"timestamp":3})"},
    {"CallersEventWithData2", "caller's event with data",
     R"({"action":"Tray","data":{"selectedItem":"Tray 2"},"tags":["x","choiceBox","site:A"],"timestamp":4})"},
    {"CallersEventWithData3", "caller's event with data",
     R"({"action":"Free","data":{"":"blank","a":"1","b":"2"},"tags":["t"],"timestamp":5})"},
    {"CallersEventWithData4", "caller's event with data",
     R"({"action":"Free","data":["only the empty key"],"tags":[],"timestamp":6})"},
    // A caller's button named like a cloud step stays a caller's event.
    {"CallersEvent4", "caller's event", R"({"action":"Restore","tags":["click","button"],"timestamp":7})"},
    {"CallersEvent5", "caller's event", R"({"action":"add server","tags":["click","tool bar"],"timestamp":7})"},
    {"ViewSelection", "view selection", R"({"action":"selectView","tags":["click","Jobs","site:A"],"timestamp":8})"},
    {"CloudAccountOrSyncStep1", "cloud account or sync step",
     R"({"action":"SignIn","data":{"result":"Success","status":"Finished","touchPoint":"PelixBlade"},"tags":["vekzuconnection"],"timestamp":9})"},
    {"CloudAccountOrSyncStep2", "cloud account or sync step",
     R"({"action":"Unknown","data":{"result":"Unknown","status":"Unknown"},"tags":["vekzuconnection"],"timestamp":10})"},
    {"CloudStep1", "cloud step",
     R"({"action":"ZuOnboarding","data":{"touchPoint":"ServerMenu"},"tags":["vekzuconnection"],"timestamp":11})"},
    {"CloudStep2", "cloud step", R"({"action":"Publish","data":[],"tags":["vekzuconnection"],"timestamp":12})"},
    {"CloudPageRedirect", "cloud page redirect",
     R"({"action":"Redirect","data":{"url":""},"tags":["vekzuconnection"],"timestamp":13})"},
    {"ServerHealthReport", "server health report",
     R"({"action":"pelix health status update","tags":["pelix health status"],"data":{"":"e","Build":"9","codebase":"c","healthStatus":"ok","oem":"o","productSiebelId":"p","serialNumber":"s","url":"u","version":"v"},"timestamp":14})"},
    {"UpdaterAPIUpdate", "updater API update",
     R"({"action":"Pelix Update","data":{"PelixAPIInstalledVersion":"1","PelixAPIInstallingVersion":"2","codebase":"","duration":"0","kind":"PelixAPI","model":"","oem":"","productID":"","result":"success","serialNumber":""},"timestamp":15})"},
    {"UpdaterConnectorInstallation", "updater connector installation",
     R"({"action":"Pelix Update","data":{"codebase":"","duration":"-25","kind":"PelixQor","model":"","oem":"","pelixQorAvailableVersion":"","pelixQorInstalledVersion":"","productID":"","result":"","serialNumber":"","updatedQorViaOnboarding":"yes"},"timestamp":16})"},
    {"UpdaterPatchInstallation", "updater patch installation",
     R"({"action":"Pelix Update","data":{"PelixAPIAvailableVersion":"","PelixAPIInstalledVersion":"","availablePatches":"","codebase":"","duration":"5","installedPatches":"a,b,c","installingPatches":"x,,y","kind":"PelixPatches","model":"","oem":"","productID":"","result":"","serialNumber":""},"timestamp":17})"},
    {"UpdaterPatchInventory", "updater patch inventory",
     R"({"action":"Pelix Update","data":{"PelixAPIAvailableVersion":"","PelixAPIInstalledVersion":"","availablePatches":"","codebase":"","duration":"5","installedPatches":"a","kind":"PelixPatchInstallationInfo","model":"","oem":"","productID":"","result":"","serialNumber":""},"timestamp":18})"},
    {"UpdaterSecurityPatch", "updater security patch",
     R"({"action":"Pelix Update","data":{"action":"apply","kind":"PelixSecurityPatch","model":"","oem":"","productID":"","result":"","serialNumber":""},"timestamp":19})"},
    {"UpdaterSilentPatch", "updater silent patch",
     R"({"action":"Pelix Update","data":{"kind":"PelixSilentPatch","model":"","oem":"","patchFile":"p.bin","productID":"","result":"","serialNumber":""},"timestamp":20})"},
    {"CustomViewsCount", "custom views count",
     R"({"action":"views tracking","tags":["jobs","site:A"],"data":{"viewsCount":""},"timestamp":21})"},
    {"FilterUsage", "filter usage", R"({"action":"filters","tags":[""],"searchfields":[],"timestamp":22})"},
    {"ViewsUsage", "views usage", R"({"action":"views","tags":["jobs"],"viewfields":["name","size"],"timestamp":23})"},
    {"InlineEdit", "inline edit", R"({"action":"inline edit","tags":["jobs"],"timestamp":24})"},
    {"LaunchPad", "launch pad", R"({"action":"launchPad","tags":["","Designer"],"timestamp":25})"},
    {"JobGroup1", "job group",
     R"({"action":"Job Group Create","data":{"groupType":"Pdf","noOfImportJobs":"0","noOfPelixJobs":"-3","result":"Success"},"tags":["jobgroup","site:A"],"timestamp":26})"},
    {"JobGroup2", "job group",
     R"({"action":"Job Group Update","data":{"groupType":"Unknown","noOfImportJobs":"1","noOfPelixJobs":"2","result":"Errored"},"tags":["jobgroup"],"timestamp":27})"},
    {"AdvancedSearch1", "advanced search",
     R"({"action":"advanced search","tags":["click","site:A"],"data":[{"column":"a","controlType":"b","query":"c"},{"column":"","controlType":"","query":""}],"timestamp":28})"},
    {"AdvancedSearch2", "advanced search", R"({"action":"advanced search","tags":["click"],"data":[],"timestamp":29})"},
    {"ServerAddedOrRemoved1", "server added or removed",
     R"({"action":"add server","tags":["click"],"data":{"codebase":"","name":"","oem":"","productSiebelId":"","serialNumber":"","type":"","version":""},"timestamp":30})"},
    {"ServerAddedOrRemoved2", "server added or removed",
     R"({"action":"remove server","tags":["click"],"data":{"codebase":"c","name":"n","oem":"o","productSiebelId":"p","serialNumber":"s","type":"t","version":"v"},"timestamp":31})"},
    {"ServerReconnection", "server reconnection",
     R"({"action":"auto reconnect server","tags":[""],"data":{"productSiebelId":"","retryCount":"4294967295","serialNumber":"","type":""},"timestamp":32})"},
    {"SignOnWindow", "sign-on window",
     R"({"action":"LoginLaunch","data":{"window":""},"tags":["sso","click"],"timestamp":33})"},
    {"SignOnResult", "sign-on result",
     R"({"action":"LoginProcessResult","data":{"result":"Timeout"},"tags":["sso","click","site:A"],"timestamp":34})"},
    {"ArchiveManagerStatus", "archive manager status",
     R"({"action":"ArchiveManagerStatusChange","data":{"enabled":"2"},"tags":["archiveManager","disabled"],"timestamp":35})"},
    {"ArchiveLocationAdded", "archive location added",
     R"({"action":"AddLocationAction","data":{"path":"P","prettyName":"N","totalLocationCount":"3"},"tags":["archiveManager"],"timestamp":36})"},
    {"ArchiveLocationRemoved", "archive location removed",
     R"({"action":"RemoveLocationAction","data":{"path":"","totalLocationCount":"-1"},"tags":["archiveManager"],"timestamp":37})"},
    {"ArchiveLocationSelected", "archive location selected",
     R"({"action":"SelectLocationAction","data":{"path":"P"},"tags":["archiveManager","choicebox","click"],"timestamp":38})"},
    {"ArchiveLocationUpdated", "archive location updated",
     R"({"action":"UpdateLocationAction","data":{"path":"P","prettyName":"N"},"tags":["archiveManager"],"timestamp":39})"},
    {"ArchiveJobSearch", "archive job search",
     R"({"action":"SearchJobAction","data":{"kind":"clear","queryString":"T"},"tags":["archiveManager"],"timestamp":40})"},
    {"ArchivePageNavigation", "archive page navigation",
     R"({"action":"JobsPageNavigationAction","data":{"buttonType":"","panelLocation":"P"},"tags":["archiveManager",""],"timestamp":41})"},
    {"ArchiveJobCount", "archive job count",
     R"({"action":"LocationJobCount","data":{"count":"-2147483648","location":"L"},"tags":["archiveManager"],"timestamp":42})"},
    {"ServerMigrationStart", "server migration start", R"({"action":"ServerMigrationStartEvent","data":{"codebase":"","migratingToLocation":"","model":"M","oem":"","productID":"","serialNumber":"","serverExternalArchivedJobs":"0","serverInternalArchivedJobs":"0","totalDataSize":"0"},"tags":["archiveManager"],"timestamp":43})"},
    {"ServerMigrationEnd", "server migration end",
     R"({"action":"ServerMigrationEndEvent","data":{"archiveLocation":"","codebase":"","externalFailedCount":"0","externalSuccessCount":"0","internalFailedCount":"0","internalSuccessCount":"0","migrationDurationInMilliseconds":"-1","model":"","oem":"","productID":"","serialNumber":"","status":"errored","totalDataSize":"4294967296"},"tags":["archiveManager"],"timestamp":44})"},
};

// Turns a line into a Json value for the layout check, using the same line parser as the tools'
// own code in vektools. It returns a value whether or not the line parsed, so a caller need not
// handle an error itself.
inline vektools::Json Parse(const std::string& line) {
    vektools::ParsedLine parsed = vektools::ParseJsonLine(line);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // compile only in functions that return void. The failure is recorded with the parser's error
    // and the line, and the test goes on.
    EXPECT_TRUE(parsed.ok) << parsed.error << " in " << line;
    // After a failed parse this is whatever the parser left in value. The test has already been
    // marked as failed by then, so later complaints about the event follow from the first one.
    return parsed.value;
}

// Gives the event text of the first row with this layout. For "job group" that is always
// JobGroup1, never JobGroup2, so a new row put ahead of an existing one of the same layout changes
// what callers receive.
inline std::string SampleOf(const std::string& layout) {
    // One side of the comparison is a std::string, so the characters are compared and not the
    // pointers. The whole name has to match, including case: "cloud" finds nothing, although
    // "cloud step" is in the table.
    const auto sample =
        std::find_if(std::begin(kSamples), std::end(kSamples), [&](const Sample& s) { return s.layout == layout; });
    // The end iterator must not be dereferenced, so an unknown layout gives an empty string. No
    // row has an empty event, which lets a caller tell the two apart.
    return sample == std::end(kSamples) ? std::string() : sample->event;
}

} // namespace layoutsamples
