#pragma once

// Counts the heap allocations of the current thread: a program that links heap_count.cpp gets
// an operator new that counts them.

#include <cstdint>

namespace vekbench {

// Allocations made by the current thread since it started.
std::uint64_t ThreadAllocations();

} // namespace vekbench
