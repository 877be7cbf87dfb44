/*
 * Replaces the program's global operator new and delete with forms that count, per thread, the
 * allocations made and, while a HeldBytes lives, the usable bytes held. The counters are
 * thread_local, so they need no lock and don't see other threads' work. A block freed by a thread
 * other than its allocator is subtracted from the freeing thread's sum.
 */
#include "heap_count.h"

#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

thread_local std::uint64_t t_allocations = 0;
// Bytes are summed only while a HeldBytes lives: the usable size costs a call per block.
thread_local bool t_countingBytes = false;
// Signed, because freeing blocks allocated before the counting began can take it below zero.
thread_local std::int64_t t_bytes = 0;

std::int64_t UsableSize(void* block) {
#if defined(_WIN32)
    return static_cast<std::int64_t>(_msize(block));
#else
    return static_cast<std::int64_t>(malloc_usable_size(block));
#endif
}

void* Allocate(std::size_t size) {
    // malloc(0) may return null, which operator new would take for a failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++t_allocations;
        if (t_countingBytes) {
            t_bytes += UsableSize(block);
        }
    }
    return block;
}

void Release(void* block) {
    if (block != nullptr && t_countingBytes) {
        // The size must be read before free, while the block is still valid.
        t_bytes -= UsableSize(block);
    }
    std::free(block);
}

} // namespace

namespace vekbench {

std::uint64_t ThreadAllocations() { return t_allocations; }

HeldBytes::HeldBytes() {
    // The state belongs to the thread, not the object: a second HeldBytes inside the first would
    // restart the sum, and its end would stop the counting for both.
    t_bytes = 0;
    t_countingBytes = true;
}
HeldBytes::~HeldBytes() { t_countingBytes = false; }
std::int64_t HeldBytes::bytes() const { return t_bytes; }

} // namespace vekbench

void* operator new(std::size_t size) {
    if (void* block = Allocate(size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The nothrow forms pass on Allocate's null instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
