#pragma once

// The core interface: the enabled switch, the lifecycle and settings, the configuration class
// and the generic user-interface events.

#include "VekAnalytics/Export.h"
#include "VekAnalytics/Version.h"

#include <map>
#include <string>
#include <vector>

namespace VekAnalytics {

// ---- The enabled switch ------------------------------------------------------------------

// Whether events are recorded. Starts off: nothing is recorded until the client turns it on.
VEKANALYTICS_API bool IsAnalyticsEnabled();
// Turns recording on or off. Turning it off while it is on first flushes the engine.
VEKANALYTICS_API void SetAnalyticsEnabled(bool enabled);

// ---- Configuration -----------------------------------------------------------------------

namespace ConfigKeys {
// "TOLVANEAnalyticsSaveFolder": the name of the folder under <drive>\ProgramData\tolVANE\ in
// which the engine saves its files.
VEKANALYTICS_API extern const std::string key_TOLVANEAnalyticsSaveFolder;
} // namespace ConfigKeys

// Configuration handed to Initialize: a map from configuration key to value.
class VEKANALYTICS_API AnalyticsConfig {
public:
    std::map<std::string, std::string> configMap;

    AnalyticsConfig();
    AnalyticsConfig(const AnalyticsConfig& other);
    // Takes over other's entries and leaves other empty.
    AnalyticsConfig(AnalyticsConfig&& other) noexcept;
    AnalyticsConfig& operator=(const AnalyticsConfig& other);
    // Takes over other's entries and leaves other empty.
    AnalyticsConfig& operator=(AnalyticsConfig&& other) noexcept;
    ~AnalyticsConfig();

    // The value stored under key, or an empty string when key is absent (no entry is added).
    std::string GetConfig(const std::string& key) const;
    // Whether key is present, with any value (the empty one included).
    bool HasConfig(const std::string& key) const;
    // As above; when key is present also assigns its value to value, else leaves value alone.
    bool HasConfig(const std::string& key, std::string& value) const;
    // Stores value under key, replacing an existing value.
    void SetConfig(const std::string& key, const std::string& value);
};

// The application's identity, handed unchanged to the engine.
struct AppInfo {
    std::string info1;
    std::string info2;
    std::string info3;
};

// ---- Lifecycle and settings --------------------------------------------------------------

// Starts the engine and gives it the default save folder,
// <SYSTEMDRIVE>\ProgramData\tolVANE\VekServer\ (created when missing).
VEKANALYTICS_API void Initialize();
// Starts the engine and gives it the save folder that config names under
// ConfigKeys::key_TOLVANEAnalyticsSaveFolder ("VekServer" when absent, empty or unsafe).
VEKANALYTICS_API void Initialize(const AnalyticsConfig& config);
// Stops the engine; it writes what it holds first.
VEKANALYTICS_API void UnInitialize();
// Asks the engine to write out what it holds.
VEKANALYTICS_API void Flush();
// Hands the three strings to the engine; dropped while the engine is not started.
VEKANALYTICS_API void SetAppInfo(const AppInfo& info);
// Tags that end the tag list of most later events, as "key:value" in key order; dropped while
// the engine is not started.
VEKANALYTICS_API void SetCommonTags(const std::map<std::string, std::string>& tags);
// The prefix of the engine's file names (may be empty); dropped while the engine is not started.
VEKANALYTICS_API void SetFileNamePrefix(const std::string& prefix);

// ---- Generic user-interface events -------------------------------------------------------
// Each records one event while the switch is on and does nothing while it is off. Tag lists
// are the caller's tags, then the event's own tag words, then the common tags.

// A command chosen by a button: action `action`, tags "click", "button".
VEKANALYTICS_API void ButtonAction(const std::string& action);
VEKANALYTICS_API void ButtonAction(const std::string& action, const std::vector<std::string>& tags);
// A command chosen by a keyboard shortcut: tags "click", "keyboard shortcut".
VEKANALYTICS_API void KeyboardShortcutAction(const std::string& action);
// A command chosen from the main menu: tags "click", "main menu".
VEKANALYTICS_API void MainMenuAction(const std::string& action);
VEKANALYTICS_API void MainMenuAction(const std::string& action, const std::vector<std::string>& tags);
// A command chosen from a context menu: tags "click", "context menu".
VEKANALYTICS_API void RightClickAction(const std::string& action);
VEKANALYTICS_API void RightClickAction(const std::string& action, const std::vector<std::string>& tags);
// A command chosen from the tool bar: tags "click", "tool bar".
VEKANALYTICS_API void ToolbarAction(const std::string& action);
VEKANALYTICS_API void ToolbarAction(const std::string& action, const std::vector<std::string>& tags);
// A view chosen: action "selectView", tags "click" and the view's name.
VEKANALYTICS_API void SelectViewAction(const std::string& viewName);
// A check box changed: action `name`, data "selected" = "true" or "false", tag "checkBox".
VEKANALYTICS_API void CheckBoxAction(const std::string& name, bool selected);
VEKANALYTICS_API void CheckBoxAction(const std::string& name, bool selected, const std::vector<std::string>& tags);
// A choice box changed: action `name`, data "selectedItem", tag "choiceBox".
VEKANALYTICS_API void ChoiceBoxAction(const std::string& name, const std::string& selectedItem);
VEKANALYTICS_API void ChoiceBoxAction(const std::string& name, const std::string& selectedItem,
                                      const std::vector<std::string>& tags);
// A free-form event: action `action`, "data" from data (left out when data is empty), the
// caller's tags, then the common tags.
VEKANALYTICS_API void SendAnalyticsData(const std::string& action, const std::map<std::string, std::string>& data,
                                        const std::vector<std::string>& tags);

} // namespace VekAnalytics
