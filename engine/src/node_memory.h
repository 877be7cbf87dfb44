#pragma once

// Memory for the parts of event trees. A tree is built on a client thread and freed on the
// writer thread; taking its parts from the heap one by one made every event pay for the heap's
// locking between the two. Instead each thread carves the blocks it needs from chunks of its
// own, and a chunk goes back to the heap once every block carved from it is freed, on whichever
// thread that happens.

#include <cstddef>

namespace analytics_engine {

// A block of at least size bytes, aligned to 8. Throws std::bad_alloc.
void* AllocateNodeBlock(std::size_t size);

// Grows block to size bytes where it lies, when it is the block this thread carved last and its
// chunk has the room; tells whether it did.
bool ExtendNodeBlock(void* block, std::size_t size) noexcept;

// Frees a block of AllocateNodeBlock; any thread may free any block.
void FreeNodeBlock(void* block) noexcept;

} // namespace analytics_engine
