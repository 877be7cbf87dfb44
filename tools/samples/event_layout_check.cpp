// Checks one event against the table of event layouts.
//
// Rule: every event is an object whose first child is "action" (a string) and whose last is
// "timestamp" (a 64-bit integer). An event whose action word has layouts of its own fits when it
// fits one of them. Otherwise it may still be a caller's own event that happens to use the same
// word (a button named "Restore"), so it fits when it has a caller's-event layout - unless its
// tags are the fixed tags of one of the word's own layouts (for instance exactly
// "vekzuconnection"), which makes it the library's event and a misfit. A word without layouts of
// its own is an unknown action when the event has a caller's-event layout, and a misfit when not.

#include "event_layouts.h"

#include <algorithm>
#include <map>

namespace vektools {
namespace {

using Problems = std::vector<std::string>;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string KeyList(const std::vector<std::string>& keys) {
    std::string text = "(";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text += (i == 0 ? "" : ", ") + Quoted(keys[i]);
    }
    return text + ")";
}

std::vector<std::string> MemberKeys(const Json& value) {
    std::vector<std::string> keys;
    if (value.is_object()) {
        for (const auto& member : value.items()) {
            keys.push_back(member.key());
        }
    }
    return keys;
}

const char* TypeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "fractional number";
    default:
        return value.type_name();
    }
}

std::string Is(const Json& value) {
    const std::string name = TypeName(value);
    return (name.find_first_of("aeiou") == 0 ? "is an " : "is a ") + name;
}

void CheckStrings(const Json& value, const std::string& what, Problems& problems) {
    if (!value.is_array()) {
        problems.push_back(what + " " + Is(value) + ", not an array of strings");
        return;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) {
            problems.push_back(what + " item " + std::to_string(i + 1) + " " + Is(value[i]) + ", not a string");
            return;
        }
    }
}

void CheckTags(const Json& value, const TagRule& rule, const std::string& what, Problems& problems) {
    const std::size_t before = problems.size();
    CheckStrings(value, what, problems);
    if (problems.size() != before) {
        return;
    }
    const std::size_t count = value.size();
    if (count < rule.minCount || count > rule.maxCount) {
        std::string expected = rule.minCount == rule.maxCount ? std::to_string(rule.minCount)
                               : rule.maxCount == kAnyCount
                                   ? "at least " + std::to_string(rule.minCount)
                                   : std::to_string(rule.minCount) + " to " + std::to_string(rule.maxCount);
        problems.push_back(what + " holds " + std::to_string(count) + " items where " + expected + " are expected");
    }
    for (std::size_t i = 0; i < rule.first.size() && i < count; ++i) {
        const std::string& tag = value[i].get_ref<const std::string&>();
        if (tag != rule.first[i]) {
            problems.push_back(what + " item " + std::to_string(i + 1) + " is " + Quoted(tag) + " where " +
                               Quoted(rule.first[i]) + " is expected");
        }
    }
}

// Values of an object (or of the [] of a childless node) that must all be strings.
void CheckStringValues(const Json& value, const std::string& what, Problems& problems) {
    if (!value.is_object()) {
        return;
    }
    for (const auto& member : value.items()) {
        if (!member.value().is_string()) {
            problems.push_back(what + " " + Quoted(member.key()) + " " + Is(member.value()) + ", not a string");
        }
    }
}

bool Ascending(const std::vector<std::string>& keys) {
    return std::adjacent_find(keys.begin(), keys.end(),
                              [](const std::string& a, const std::string& b) { return !(a < b); }) == keys.end();
}

std::size_t Distance(std::vector<std::string> keys, std::vector<std::string> set) {
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> difference;
    std::set_symmetric_difference(keys.begin(), keys.end(), set.begin(), set.end(), std::back_inserter(difference));
    return difference.size();
}

void CheckKeySet(const std::vector<std::string>& keys, const std::vector<std::vector<std::string>>& sets,
                 const std::string& what, Problems& problems) {
    if (std::find(sets.begin(), sets.end(), keys) != sets.end()) {
        return;
    }
    const auto closest = std::min_element(sets.begin(), sets.end(), [&](const auto& a, const auto& b) {
        return Distance(keys, a) < Distance(keys, b);
    });
    if (Distance(keys, *closest) == 0) {
        problems.push_back(what + " keys " + KeyList(keys) + " are not in ascending order");
        return;
    }
    std::string text = what + " keys are " + KeyList(keys) + " where ";
    for (auto set = sets.begin(); set != sets.end(); ++set) {
        text += (set == sets.begin() ? "" : " or ") + KeyList(*set);
    }
    problems.push_back(text + " is expected");
}

void CheckData(const Json& data, const DataRule& rule, Problems& problems) {
    const std::string what = "\"data\"";
    const bool childless = data.is_array() && data.empty();
    switch (rule.kind) {
    case DataKind::Keys:
    case DataKind::KeysAndExtra:
        if (!data.is_object() && !childless) {
            problems.push_back(what + " " + Is(data) + ", not an object");
            return;
        }
        CheckStringValues(data, what, problems);
        if (rule.kind == DataKind::Keys) {
            CheckKeySet(MemberKeys(data), rule.keySets, what, problems);
            return;
        }
        if (!Ascending(MemberKeys(data))) {
            problems.push_back(what + " keys " + KeyList(MemberKeys(data)) + " are not in ascending order");
        }
        for (const std::string& key : rule.keySets.front()) {
            if (!data.contains(key)) {
                problems.push_back(what + " lacks " + Quoted(key));
            }
        }
        return;
    case DataKind::AnyStrings:
        // A map whose only entry has the empty key is written as a one-item array.
        if (data.is_array() && data.size() == 1) {
            CheckStrings(data, what, problems);
            return;
        }
        if (!data.is_object()) {
            problems.push_back(what + " " + Is(data) + ", not an object of strings");
            return;
        }
        CheckStringValues(data, what, problems);
        if (!Ascending(MemberKeys(data))) {
            problems.push_back(what + " keys " + KeyList(MemberKeys(data)) + " are not in ascending order");
        }
        return;
    case DataKind::Criteria:
        if (!data.is_array()) {
            problems.push_back(what + " " + Is(data) + ", not an array");
            return;
        }
        for (std::size_t i = 0; i < data.size(); ++i) {
            const Json& item = data[i];
            const std::string itemWhat = what + " item " + std::to_string(i + 1);
            if (!item.is_object()) {
                problems.push_back(itemWhat + " " + Is(item) + ", not an object");
                continue;
            }
            CheckStringValues(item, itemWhat, problems);
            CheckKeySet(MemberKeys(item), rule.keySets, itemWhat, problems);
        }
        return;
    }
}

// Problems every event can have, whatever its action.
Problems CommonProblems(const Json& event) {
    if (!event.is_object()) {
        return {"the line " + Is(event) + ", not an object"};
    }
    if (event.empty()) {
        return {"the event has no children"};
    }
    Problems problems;
    const auto first = event.begin();
    if (first.key() != "action") {
        problems.push_back("the first key is " + Quoted(first.key()) + ", not \"action\"");
    } else if (!first->is_string()) {
        problems.push_back("\"action\" " + Is(*first) + ", not a string");
    }
    const auto last = std::prev(event.end());
    if (last.key() != "timestamp") {
        problems.push_back("the last key is " + Quoted(last.key()) + ", not \"timestamp\"");
    } else if (!IsInt64(*last)) {
        problems.push_back("\"timestamp\" " + Is(*last) +
                           (last->is_number_unsigned() ? " beyond 64 bits" : ", not an integer"));
    }
    return problems;
}

// Problems of an event that has passed CommonProblems, held against one layout. A root of other
// keys is one problem, but counts as far worse than any number of problems inside.
struct Fit {
    Problems problems;
    std::size_t weight = 0;
};

Fit Check(const Layout& layout, const Json& event) {
    Fit fit;
    std::vector<std::string> keys = MemberKeys(event);
    keys.pop_back();
    if (keys != layout.rootKeys) {
        fit.problems.push_back("the root keys are " + KeyList(keys) + " where " + KeyList(layout.rootKeys) +
                               " and \"timestamp\" are expected");
        fit.weight = 1000;
        return fit;
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const Json& value = event[keys[i]];
        if (keys[i] == "data") {
            CheckData(value, layout.data, fit.problems);
        } else if (keys[i] == "tags") {
            CheckTags(value, layout.tags.at(0), "\"tags\"", fit.problems);
        } else {
            CheckStrings(value, Quoted(keys[i]), fit.problems);
        }
    }
    fit.weight = fit.problems.size();
    return fit;
}

// Whether the event's tags are the fixed tags of layout, which only the library writes.
bool CarriesFixedTags(const Layout& layout, const Json& event) {
    const auto tags = event.find("tags");
    if (tags == event.end() || layout.tags.empty() || layout.tags.front().first.empty()) {
        return false;
    }
    Problems problems;
    CheckTags(*tags, layout.tags.front(), "\"tags\"", problems);
    return problems.empty();
}

std::string Join(const Problems& problems) {
    std::string text;
    for (const std::string& problem : problems) {
        text += (text.empty() ? "" : "; ") + problem;
    }
    return text;
}

const std::map<std::string, std::vector<const Layout*>>& LayoutsByAction() {
    static const auto byAction = [] {
        std::map<std::string, std::vector<const Layout*>> map;
        for (const Layout& layout : EventLayouts()) {
            for (const std::string& word : layout.actions) {
                map[word].push_back(&layout);
            }
        }
        return map;
    }();
    return byAction;
}

std::vector<const Layout*> CallerLayouts() {
    std::vector<const Layout*> layouts;
    for (const Layout& layout : EventLayouts()) {
        if (layout.actions.empty()) {
            layouts.push_back(&layout);
        }
    }
    return layouts;
}

// The layout an event fits among candidates, or the closest one and its problems.
struct Match {
    const Layout* layout = nullptr;
    Fit fit;
    bool fits() const { return layout != nullptr && fit.problems.empty(); }
};

Match BestOf(const std::vector<const Layout*>& candidates, const Json& event) {
    Match best;
    for (const Layout* layout : candidates) {
        Fit fit = Check(*layout, event);
        if (best.layout == nullptr || fit.weight < best.fit.weight) {
            best.layout = layout;
            best.fit = std::move(fit);
        }
        if (best.fits()) {
            break;
        }
    }
    return best;
}

Verdict Make(Verdict::Kind kind, const Match& match) {
    return Verdict{kind, match.layout->name, Join(match.fit.problems),
                   kind != Verdict::Kind::Misfit && match.layout->actions.empty()};
}

} // namespace

bool IsKnownAction(const std::string& word) { return LayoutsByAction().count(word) != 0; }

Verdict CheckEvent(const Json& event) {
    const Problems common = CommonProblems(event);
    if (!common.empty()) {
        return Verdict{Verdict::Kind::Misfit, "", Join(common), false};
    }
    static const std::vector<const Layout*> callerLayouts = CallerLayouts();
    const Match caller = BestOf(callerLayouts, event);
    const auto own = LayoutsByAction().find(event.begin()->get_ref<const std::string&>());
    if (own == LayoutsByAction().end()) {
        return Make(caller.fits() ? Verdict::Kind::UnknownAction : Verdict::Kind::Misfit, caller);
    }
    const Match match = BestOf(own->second, event);
    if (match.fits()) {
        return Make(Verdict::Kind::Fits, match);
    }
    const bool claimed = std::any_of(own->second.begin(), own->second.end(),
                                     [&](const Layout* layout) { return CarriesFixedTags(*layout, event); });
    if (caller.fits() && !claimed) {
        return Make(Verdict::Kind::Fits, caller);
    }
    return Make(Verdict::Kind::Misfit, match);
}

Verdict CheckEventAgainst(const Json& event, const std::string& name) {
    const Layout* const layout = FindLayout(name);
    if (layout == nullptr) {
        return Verdict{Verdict::Kind::Misfit, name, "no layout is named so", false};
    }
    const Problems common = CommonProblems(event);
    if (!common.empty()) {
        return Verdict{Verdict::Kind::Misfit, name, Join(common), false};
    }
    const Match match = BestOf({layout}, event);
    return Make(match.fits() ? Verdict::Kind::Fits : Verdict::Kind::Misfit, match);
}

} // namespace vektools
