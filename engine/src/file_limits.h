#pragma once

// The most bytes the engine reads of each kind of file it opens in a save folder (a count file's
// and a header line's are in vekshared/count_file.h, which the tools read by too). A file larger
// than its kind can be was not written by the engine and is left alone.

#include "vekshared/count_file.h"

#include <cstddef>

namespace analytics_engine {

// A batch file's first line, its header: the application's strings and a few numbers.
using vekshared::kMostHeaderBytes;
// A batch file, or the temporary it is written as: a quarter of the byte cap's events as JSON.
constexpr std::size_t kMostBatchFileBytes = std::size_t{1} << 30;

} // namespace analytics_engine
