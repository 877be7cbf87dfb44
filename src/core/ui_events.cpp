// The generic user-interface events: commands, view choices, check boxes, choice boxes and the
// free-form event.

#include "VekAnalytics/VekAnalytics.h"

#include "core/event.h"

namespace AnalyticsUtilsData {

using namespace VekAnalytics::detail;

namespace {

// Builds the events for clicks, chosen views, check boxes, choice boxes and free-form data. The
// public functions near the end each name an event class and pass its constructor arguments to
// detail::RecordEvent. The constructor makes the tag list first, then writes the whole tree into
// its prepared member, and GetData only hands that tree over. The order of the append calls is
// therefore the layout order: "action", then "data" if there is one, then "tags". Functions
// without a tags parameter pass kNoTags, so both forms of an event run through the same
// constructor.
const std::string kCategoryButton = "button";
const std::string kCategoryKeyboardShortcut = "keyboard shortcut";
const std::string kCategoryMainMenu = "main menu";
const std::string kCategoryContextMenu = "context menu";
const std::string kCategoryToolBar = "tool bar";
const std::string kActionSelectView = "selectView";
const std::string kTagCheckBox = "checkBox";
const std::string kTagChoiceBox = "choiceBox";
const std::string kKeySelected = "selected";
const std::string kKeySelectedItem = "selectedItem";
const std::string kTrue = "true";
const std::string kFalse = "false";

// The caller's tags, then the event's own tag words, then the common tags: the common tags are
// copied first, so that the list is allocated once at its final size.
template <class... OwnTags>
std::vector<std::string> TagList(const std::vector<std::string>& callerTags, const OwnTags&... ownTags) {
    // CommonTags is called once and its result kept, so the size used in reserve and the entries
    // appended below come from the same map.
    const std::map<std::string, std::string> common = CommonTags();
    std::vector<std::string> tags;
    // With 2 caller tags, 2 own words and 3 common entries this reserves 7 places; sizeof...
    // counts the own words at compile time and is 0 for the free-form event.
    tags.reserve(callerTags.size() + sizeof...(ownTags) + common.size());
    tags.insert(tags.end(), callerTags.begin(), callerTags.end());
    (tags.push_back(ownTags), ...);
    AppendCommonTags(tags, common);
    return tags;
}

// "action", then "tags".
void ActionTags(AnalyticsObjectData& data, const std::string& action, const std::vector<std::string>& tags) {
    AppendValue(*data.rootNode, kKeyAction, action);
    AppendStringArray(data, kKeyTags, tags);
}

// "action", then "data" holding the one string child key, then "tags": the layout of
// ActionDataTags without a map to build.
void ActionEntryTags(AnalyticsObjectData& data, const std::string& action, const std::string& key,
                     const std::string& value, const std::vector<std::string>& tags) {
    AppendValue(*data.rootNode, kKeyAction, action);
    // The child node is filled before it is appended, so the result is right whether append copies
    // the node or not.
    AnalyticsNode entry;
    AppendValue(entry, key, value);
    data.rootNode->append(kKeyData, entry);
    AppendStringArray(data, kKeyTags, tags);
}

} // namespace

// One class serves the commands and the view choice, since they differ only in the category word
// and the action. ButtonAction("save", {"draft"}) gives the action "save" and the tags "draft",
// kTagClick and "button", followed by the common tags. The category is recorded only as a tag, not
// under a key of its own.
class ClickData : public IAnalyticsObject {
public:
    ClickData(const std::string& categoryWord, const std::string& actionName,
              const std::vector<std::string>& callerTags)
        : category(categoryWord), action(actionName), tags(TagList(callerTags, kTagClick, categoryWord)) {
        ActionTags(prepared.data(), action, tags);
    }

    AnalyticsObjectData GetData() override { return prepared.Take(); }

    // A reference, like action below, so the string passed in must outlive this object; tags holds
    // its own copies.
    const std::string& category;
    const std::string& action;
    std::vector<std::string> tags;
    PreparedData prepared;
};

class CheckBoxData : public IAnalyticsObject {
public:
    CheckBoxData(const std::string& boxName, bool isSelected, const std::vector<std::string>& callerTags)
        : selected(isSelected), name(boxName), tags(TagList(callerTags, kTagCheckBox)) {
        // The state is recorded as the text "true" or "false". Both arms are std::string
        // constants, so the choice yields a reference and makes no temporary.
        ActionEntryTags(prepared.data(), name, kKeySelected, selected ? kTrue : kFalse, tags);
    }

    AnalyticsObjectData GetData() override { return prepared.Take(); }

    bool selected;
    std::string name;
    std::vector<std::string> tags;
    PreparedData prepared;
};

// Same layout as a check box, but the entry holds the chosen item's text: ChoiceBoxAction("Size",
// "Large") gives the action "Size" and the data entry "selectedItem" = "Large".
class ChoiceBoxData : public IAnalyticsObject {
public:
    ChoiceBoxData(const std::string& boxName, const std::string& item, const std::vector<std::string>& callerTags)
        : name(boxName), selectedItem(item), tags(TagList(callerTags, kTagChoiceBox)) {
        ActionEntryTags(prepared.data(), name, kKeySelectedItem, selectedItem, tags);
    }

    AnalyticsObjectData GetData() override { return prepared.Take(); }

    std::string name;
    std::string selectedItem;
    std::vector<std::string> tags;
    PreparedData prepared;
};

class CommonAnalyticsData : public IAnalyticsObject {
public:
    CommonAnalyticsData(const std::string& actionName, const std::map<std::string, std::string>& entries,
                        const std::vector<std::string>& callerTags)
        : action(actionName), data(entries), tags(TagList(callerTags)) {
        // A reference into prepared, so what is appended to built lands in the tree that GetData
        // hands over.
        AnalyticsObjectData& built = prepared.data();
        AppendValue(*built.rootNode, kKeyAction, action);
        // With no entries the "data" key is left out altogether, and "tags" follows "action"
        // directly.
        if (!data.empty()) {
            AppendStringMap(*built.rootNode, kKeyData, data);
        }
        AppendStringArray(built, kKeyTags, tags);
    }

    AnalyticsObjectData GetData() override { return prepared.Take(); }

    std::string action;
    std::map<std::string, std::string> data;
    std::vector<std::string> tags;
    PreparedData prepared;
};

} // namespace AnalyticsUtilsData

namespace VekAnalytics {

namespace {

const std::vector<std::string> kNoTags;

using AnalyticsUtilsData::ClickData;
using AnalyticsUtilsData::kCategoryButton;
using AnalyticsUtilsData::kCategoryContextMenu;
using AnalyticsUtilsData::kCategoryKeyboardShortcut;
using AnalyticsUtilsData::kCategoryMainMenu;
using AnalyticsUtilsData::kCategoryToolBar;

} // namespace

void ButtonAction(const std::string& action) { detail::RecordEvent<ClickData>(kCategoryButton, action, kNoTags); }
void ButtonAction(const std::string& action, const std::vector<std::string>& tags) {
    detail::RecordEvent<ClickData>(kCategoryButton, action, tags);
}
void KeyboardShortcutAction(const std::string& action) {
    detail::RecordEvent<ClickData>(kCategoryKeyboardShortcut, action, kNoTags);
}
void MainMenuAction(const std::string& action) { detail::RecordEvent<ClickData>(kCategoryMainMenu, action, kNoTags); }
void MainMenuAction(const std::string& action, const std::vector<std::string>& tags) {
    detail::RecordEvent<ClickData>(kCategoryMainMenu, action, tags);
}
void RightClickAction(const std::string& action) {
    detail::RecordEvent<ClickData>(kCategoryContextMenu, action, kNoTags);
}
void RightClickAction(const std::string& action, const std::vector<std::string>& tags) {
    detail::RecordEvent<ClickData>(kCategoryContextMenu, action, tags);
}
void ToolbarAction(const std::string& action) { detail::RecordEvent<ClickData>(kCategoryToolBar, action, kNoTags); }
void ToolbarAction(const std::string& action, const std::vector<std::string>& tags) {
    detail::RecordEvent<ClickData>(kCategoryToolBar, action, tags);
}
// The view's name stands where a command's category would, and "selectView" is the action.
void SelectViewAction(const std::string& viewName) {
    // Because the view name takes the category's place, it ends up among the tags:
    // SelectViewAction("List") gives the action "selectView" and the tags kTagClick and "List",
    // then the common ones.
    detail::RecordEvent<ClickData>(viewName, AnalyticsUtilsData::kActionSelectView, kNoTags);
}

void CheckBoxAction(const std::string& name, bool selected) {
    detail::RecordEvent<AnalyticsUtilsData::CheckBoxData>(name, selected, kNoTags);
}
void CheckBoxAction(const std::string& name, bool selected, const std::vector<std::string>& tags) {
    detail::RecordEvent<AnalyticsUtilsData::CheckBoxData>(name, selected, tags);
}
void ChoiceBoxAction(const std::string& name, const std::string& selectedItem) {
    detail::RecordEvent<AnalyticsUtilsData::ChoiceBoxData>(name, selectedItem, kNoTags);
}
void ChoiceBoxAction(const std::string& name, const std::string& selectedItem, const std::vector<std::string>& tags) {
    detail::RecordEvent<AnalyticsUtilsData::ChoiceBoxData>(name, selectedItem, tags);
}

// An empty tags list is allowed: the event then carries the common tags alone, since this class
// adds no word of its own.
void SendAnalyticsData(const std::string& action, const std::map<std::string, std::string>& data,
                       const std::vector<std::string>& tags) {
    detail::RecordEvent<AnalyticsUtilsData::CommonAnalyticsData>(action, data, tags);
}

} // namespace VekAnalytics
