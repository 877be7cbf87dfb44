#pragma once

// Counts the heap use of the current thread: a program that links heap_count.cpp gets an
// operator new that counts every allocation, and the bytes still held while a HeldBytes lives.

#include <cstdint>

namespace vekbench {

// Allocations made by the current thread since it started.
std::uint64_t ThreadAllocations();

// While one lives, the current thread's allocations and frees are summed up in bytes (the
// blocks' usable sizes), so that what is still held at its end can be read.
class HeldBytes {
public:
    HeldBytes();
    ~HeldBytes();
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    // Bytes allocated and not freed by this thread since construction.
    std::int64_t bytes() const;
};

} // namespace vekbench
