#pragma once

// vekanalytics-ship: publishes every whole line of the save folder's batch files, in write
// order, to the configured subject, and keeps a position per file that passes only lines the
// stream has acknowledged.

#include "ship_config.h"

#include <atomic>

namespace vekship {

// Ships until stop becomes true (or, with once, until everything there now is acknowledged)
// and returns the exit status; messages go to stderr.
int RunShipper(const Config& config, bool once, const std::atomic<bool>& stop);

} // namespace vekship
