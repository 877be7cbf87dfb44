#pragma once

// Memory for the parts of event trees. A tree is built on a client thread and freed on the
// writer thread; taken from the heap one by one, its parts make every event pay for the heap's
// locking between the two. Instead each thread carves the blocks it needs from chunks of its
// own. A chunk is done with once every block carved from it is freed, on whichever thread that
// happens, and goes back to the heap once 32 more chunks (2 MiB) are done with after it
// (node_memory.cpp says why). bench/event_bench, BM_ButtonAction against BM_MandatedFloor at
// 1 thread: 1.32× and 1.33× with the chunks, 1.91× and 1.99× with every block taken from the
// heap.

#include <cstddef>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace analytics_engine {

// The unit in which processors move memory between their caches.
constexpr std::size_t kCacheLineBytes = 64;

// A block of at least size bytes, aligned to 8. Throws std::bad_alloc.
void* AllocateNodeBlock(std::size_t size);

// Grows block to size bytes where it lies, when it is the block this thread carved last and its
// chunk has the room; tells whether it did.
bool ExtendNodeBlock(void* block, std::size_t size) noexcept;

// Frees a block of AllocateNodeBlock; any thread may free any block.
void FreeNodeBlock(void* block) noexcept;

// Asks the processor to fetch lines of memory from address on (null: nothing) ahead of their use:
// the writer frees trees that another core built, from memory its own cache does not hold.
inline void PrefetchLines(const void* address, int lines) noexcept {
    if (address == nullptr) {
        return;
    }
    const char* bytes = static_cast<const char*>(address);
    for (int line = 0; line < lines; ++line) {
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
        _mm_prefetch(bytes + static_cast<std::size_t>(line) * kCacheLineBytes, _MM_HINT_T0);
#elif defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(bytes + static_cast<std::size_t>(line) * kCacheLineBytes);
#endif
    }
}

} // namespace analytics_engine
