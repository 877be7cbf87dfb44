#pragma once

// The event layouts: what each event function of the library saves. For each layout, the
// children of the event's root (before "timestamp", which every event ends with), the keys of
// its "data" and what its "tags" hold; and the words the interface's enumerations are saved as.
// The samples name the layout they save, the catalogue prints every layout into
// docs/events.md, the library's tests check each recorded event against it and the inspector
// validates saved folders with it.

#include "vektools/saved_batch.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace vektools {

constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

// What one "tags" child must hold: its first items, and how many items in all.
struct TagRule {
    std::vector<std::string> first;
    std::size_t minCount = 0;
    std::size_t maxCount = kAnyCount;
};

enum class DataKind {
    Keys,         // an object with exactly one of keySets (an empty set is written [])
    KeysAndExtra, // an object holding keySets[0] and any further keys
    AnyStrings,   // the caller's own map: any keys, at least one entry
    Criteria,     // an array of objects, each with exactly keySets[0]
};

struct DataRule {
    DataKind kind = DataKind::Keys;
    // Each set in ascending byte order, the order the keys are written in.
    std::vector<std::vector<std::string>> keySets;
};

struct Layout {
    std::string name;
    // The action words written with this layout; empty for the caller's own words.
    std::vector<std::string> actions;
    // Children of the root before "timestamp", in order. Keys other than "action", "data" and
    // "tags" hold arrays of strings.
    std::vector<std::string> rootKeys;
    DataRule data;
    // The rule of "tags", when rootKeys holds it.
    std::vector<TagRule> tags;
};

// Every layout, the caller's-own-word ones included.
const std::vector<Layout>& EventLayouts();

// The layout of that name, or nullptr.
const Layout* FindLayout(const std::string& name);

// The layout in words, one line of Markdown: root keys, data keys, tags and action words.
std::string DescribeLayout(const Layout& layout);

// The words an enumeration of the interface is saved as, for its values from 0 up.
struct SavedWords {
    std::string enumeration; // as the interface names it, namespace left out
    std::vector<std::string> words;
};

// Every enumeration whose words the layouts fix.
const std::vector<SavedWords>& EnumerationWords();

// The words of the enumeration of that name; empty for an unknown name.
const std::vector<std::string>& WordsOf(const std::string& enumeration);

// Whether word is an action word of one of the library's fixed layouts.
bool IsKnownAction(const std::string& word);

struct Verdict {
    enum class Kind { Fits, UnknownAction, Misfit };
    Kind kind = Kind::Misfit;
    std::string layout;   // the layout it fits, or was held against
    std::string reason;   // for a misfit
    bool callers = false; // it fits one of the caller's-event layouts
};

// Checks one event line's value against the layouts.
Verdict CheckEvent(const Json& event);

// Checks one event line's value against the one layout named (a misfit for an unknown name).
Verdict CheckEventAgainst(const Json& event, const std::string& layout);

} // namespace vektools
