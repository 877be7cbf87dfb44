#pragma once

// vekanalytics-collect: a durable pull consumer of the stream that rebuilds every machine's
// batch files under the output folder, acknowledging a line only once it is on disk; and the
// creation of the stream itself.

#include "ship_config.h"

#include <atomic>

namespace vekship {

// Collects until stop becomes true (or, with once, until the consumer has nothing more to
// give) and returns the exit status; messages go to stderr.
int RunCollector(const Config& config, bool once, const std::atomic<bool>& stop);

// Creates the stream of the configuration, or updates it when it is there, and returns the
// exit status.
int CreateStream(const Config& config);

} // namespace vekship
