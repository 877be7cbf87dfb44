#pragma once

// The engine's state behind AnalyticsImpl, for the container.

#include "Analytics/Analytics.h"
#include "writer.h"

namespace analytics_engine {

// The writer of an implementation object.
Writer& WriterOf(AnalyticsImpl& impl);

} // namespace analytics_engine
