#pragma once

// The table of event layouts and the check of one event against it, as the inspector names
// them.

#include "event_layouts.h"

namespace vekinspect {

using vektools::CheckEvent;
using vektools::DataKind;
using vektools::DataRule;
using vektools::IsKnownAction;
using vektools::kAnyCount;
using vektools::Layout;
using vektools::TagRule;
using vektools::Verdict;

// Every layout, the caller's-own-word ones included.
inline const std::vector<Layout>& KnownLayouts() { return vektools::EventLayouts(); }

} // namespace vekinspect
