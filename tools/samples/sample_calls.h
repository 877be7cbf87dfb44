#pragma once

// Sample calls of every exported event function, each with the event it must save. The event
// catalogue documents them and the recorded session replays them from several threads; both
// check what the engine saved against the expected events here, and each expected event against
// the table of event layouts.

#include "VekAnalytics/VekAnalytics.h"
#include "event_layouts.h"
#include "vektools/saved_batch.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vektools {

// Where the catalogue lists a sample: one section per part of the interface.
enum class SampleSection { CoreUi, Cloud, Maintenance, Workspace, Archive };

// One call of an exported event function with fixed sample values.
struct SampleCall {
    // Unique, letters, digits and '_' only: it names test cases and catalogue entries.
    std::string name;
    SampleSection section;
    // The name of the layout in the table of event layouts (EventLayouts) that the event fits.
    std::string layout;
    // The function as its header declares it, namespace included.
    std::string signature;
    // Makes the call; the library must be initialised, enabled, and hold SampleCommonTags().
    void (*call)();
    // The event the call saves, without its "timestamp", keys in the order the engine writes
    // them; the common tags are in it wherever the event carries them.
    Json expected;
};

// The common tags the engine must hold while the samples are called (SetCommonTags).
const std::map<std::string, std::string>& SampleCommonTags();

// Every sample, in catalogue order: each exported event function and overload at least once,
// then more samples of a few functions for values outside their tables and empty inputs. No two
// samples expect the same event, so a saved event names the sample that saved it.
const std::vector<SampleCall>& SampleCalls();

// Starts the library on its engine, ready for sample calls: drive stands in for the system
// drive, folder names the save folder (empty: the library's default), then the app info, the
// file name prefix and SampleCommonTags() are set and recording is enabled. Returns the save
// folder. The caller flushes and shuts the library down when done.
std::filesystem::path StartSampleRecording(const std::string& drive, const std::string& folder,
                                           const VekAnalytics::AppInfo& appInfo, const std::string& prefix);

// The saved event without its "timestamp", to compare with SampleCall::expected; the event as
// it is when it is not an object.
Json WithoutTimestamp(const Json& event);

} // namespace vektools
