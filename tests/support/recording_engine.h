#pragma once

// A stand-in for the analytics engine, built from the engine's own headers, that records what
// the library asks of it. The library's tests link a build of the library against it.

#include "Analytics/Analytics.h"

#include <map>
#include <string>
#include <vector>

namespace recording {

struct Calls {
    int initialize = 0;
    int uninitialize = 0;
    int flush = 0; // AnalyticsContainer::Flush
    int getImpl = 0;
    int sendDataInternal = 0;
};

struct Settings {
    std::vector<std::wstring> savePaths;
    std::vector<std::wstring> prefixes;
    std::vector<std::vector<std::string>> appInfos;
    std::vector<std::map<std::string, std::string>> commonTags; // every SetCommonTags call
};

// Back to a fresh engine: an implementation object present, nothing held, no calls counted,
// and SendDataInternal emptying the node.
ANALYTICS_API void Reset();
// Whether GetImpl returns the implementation object or null.
ANALYTICS_API void SetImplPresent(bool present);
// Makes SendDataInternal leave the events in the node (an engine that cannot send).
ANALYTICS_API void SetSendKeepsEvents(bool keep);
// Whether AnalyticsContainer::Initialize makes the implementation object present (an engine
// that fails to start leaves it as it was).
ANALYTICS_API void SetInitializeStartsImpl(bool starts);

ANALYTICS_API Calls GetCalls();
ANALYTICS_API Settings GetSettings();
// Every event the library appended, in order: those sent so far, then those still held.
ANALYTICS_API std::vector<AnalyticsNode> Events();
// How many events each SendDataInternal call found in the node.
ANALYTICS_API std::vector<unsigned int> SendSizes();

} // namespace recording
