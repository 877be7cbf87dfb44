#pragma once

// The most bytes the engine reads of each kind of file it opens in a save folder (a count file's
// is in vekshared/count_file.h). A file larger than its kind can be was not written by the
// engine and is left alone.

#include <cstddef>

namespace analytics_engine {

// A batch file's first line, its header: the application's strings and a few numbers.
constexpr std::size_t kMostHeaderBytes = std::size_t{1} << 20;
// A batch file, or the temporary it is written as: a quarter of the byte cap's events as JSON.
constexpr std::size_t kMostBatchFileBytes = std::size_t{1} << 30;

} // namespace analytics_engine
