#include "node_memory.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ANALYTICS_POISON_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ANALYTICS_POISON_BLOCKS 1
#endif
#endif
#if defined(ANALYTICS_POISON_BLOCKS)
#include <sanitizer/asan_interface.h>
#define ANALYTICS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define ANALYTICS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define ANALYTICS_POISON(address, size) static_cast<void>(0)
#define ANALYTICS_UNPOISON(address, size) static_cast<void>(0)
#endif

namespace analytics_engine {

namespace {

// One chunk holds the trees of a hundred or so events.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Larger blocks (long child lists) come from the heap on their own.
constexpr std::size_t kLargestCarved = 4 * 1024;
constexpr std::size_t kAlignment = 8;
// The chunk's count is alone in its cache line: the writer changes it while the owner carves.
constexpr std::size_t kChunkHeaderBytes = 64;

struct Chunk {
    // Blocks freed count -1 each; the owner adds the blocks it carved when it moves on to its
    // next chunk. The chunk is freed by whoever brings the sum to zero, which can only happen
    // after that addition.
    std::atomic<std::int64_t> balance{0};
};

// In front of every block: the chunk it was carved from, or null for a block on its own, and
// the bytes it takes with its header.
struct BlockHeader {
    Chunk* chunk;
    std::size_t bytes;
};

static_assert(sizeof(Chunk) <= kChunkHeaderBytes, "the chunk's count fits its header");
static_assert(sizeof(BlockHeader) % kAlignment == 0, "blocks stay aligned");

// The chunk a thread carves from. Trivially destructible, so it can be read at any time of the
// thread's life, even after CursorRetirer below has run.
struct Cursor {
    Chunk* chunk;
    char* next;
    char* end;
    std::int64_t carved;
    // The thread is ending: its blocks come from the heap from now on.
    bool finished;
};

thread_local Cursor t_cursor{nullptr, nullptr, nullptr, 0, false};

// A chunk whose blocks are all free goes back to the heap only once 32 more chunks (2 MiB, more
// than a core's cache) have been freed after it. The heap hands out the chunk freed last: freed
// at once, that is the one whose lines the writer has just read and written, and the client
// thread carving it fetched every line back from the writer's core. bench/event_bench,
// BM_ButtonAction against BM_MandatedFloor at 1 thread, medians of 12 pairs of runs side by
// side: 0.92× with the delay, 1.28× without (the runs' persisted medians 545 ns and 634 ns).
constexpr std::size_t kDelayedChunks = 32;

// The chunks freed last, oldest first: a ring of kDelayedChunks places. Never destroyed, as
// threads free chunks until the process ends.
struct DelayedChunks {
    std::mutex mutex;
    void* chunks[kDelayedChunks] = {};
    std::size_t oldest = 0;
    std::size_t count = 0;
};

DelayedChunks& FreedChunks() {
    static DelayedChunks* const delayed = new DelayedChunks();
    return *delayed;
}

// Queues chunk and gives the heap the oldest queued one once the queue is full.
void FreeChunk(void* chunk) noexcept {
    DelayedChunks& delayed = FreedChunks();
    void* oldest = nullptr;
    {
        std::lock_guard<std::mutex> lock(delayed.mutex);
        if (delayed.count == kDelayedChunks) {
            oldest = delayed.chunks[delayed.oldest];
            delayed.chunks[delayed.oldest] = chunk;
            delayed.oldest = (delayed.oldest + 1) % kDelayedChunks;
        } else {
            delayed.chunks[(delayed.oldest + delayed.count) % kDelayedChunks] = chunk;
            ++delayed.count;
        }
    }
    ::operator delete(oldest);
}

void Settle(Chunk* chunk, std::int64_t count) noexcept {
    // acq_rel: every use of the chunk's blocks, on any thread, happens before it is freed.
    if (chunk->balance.fetch_add(count, std::memory_order_acq_rel) + count == 0) {
        chunk->~Chunk();
        FreeChunk(chunk);
    }
}

// Hands the thread's chunk over to its blocks when the thread ends.
struct CursorRetirer {
    bool armed = false;
    ~CursorRetirer() {
        Cursor& cursor = t_cursor;
        if (cursor.chunk != nullptr) {
            Settle(cursor.chunk, cursor.carved);
        }
        cursor = Cursor{nullptr, nullptr, nullptr, 0, true};
    }
};

thread_local CursorRetirer t_retirer;

void StartChunk(Cursor& cursor) {
    // Made here, where running out of memory may throw, before any chunk can be freed.
    FreedChunks();
    void* memory = ::operator new(kChunkBytes);
    Chunk* fresh = new (memory) Chunk();
    char* start = static_cast<char*>(memory);
    ANALYTICS_POISON(start + kChunkHeaderBytes, kChunkBytes - kChunkHeaderBytes);
    if (cursor.chunk != nullptr) {
        Settle(cursor.chunk, cursor.carved);
    }
    cursor.chunk = fresh;
    cursor.next = start + kChunkHeaderBytes;
    cursor.end = start + kChunkBytes;
    cursor.carved = 0;
    // The first chunk of a thread registers the retirer, whose destructor runs at thread exit.
    t_retirer.armed = true;
}

std::size_t BlockBytes(std::size_t size) {
    return (size + sizeof(BlockHeader) + kAlignment - 1) / kAlignment * kAlignment;
}

} // namespace

void* AllocateNodeBlock(std::size_t size) {
    const std::size_t total = BlockBytes(size);
    Cursor& cursor = t_cursor;
    if (total > kLargestCarved || cursor.finished) {
        auto* header = static_cast<BlockHeader*>(::operator new(total));
        header->chunk = nullptr;
        header->bytes = total;
        return header + 1;
    }
    if (static_cast<std::size_t>(cursor.end - cursor.next) < total) {
        StartChunk(cursor);
    }
    ANALYTICS_UNPOISON(cursor.next, total);
    auto* header = reinterpret_cast<BlockHeader*>(cursor.next);
    header->chunk = cursor.chunk;
    header->bytes = total;
    cursor.next += total;
    ++cursor.carved;
    return header + 1;
}

bool ExtendNodeBlock(void* block, std::size_t size) noexcept {
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    Cursor& cursor = t_cursor;
    char* start = reinterpret_cast<char*>(header);
    const std::size_t total = BlockBytes(size);
    if (header->chunk == nullptr || header->chunk != cursor.chunk || start + header->bytes != cursor.next ||
        total > kLargestCarved || total > static_cast<std::size_t>(cursor.end - start)) {
        return false;
    }
    if (total > header->bytes) {
        ANALYTICS_UNPOISON(cursor.next, total - header->bytes);
        cursor.next = start + total;
        header->bytes = total;
    }
    return true;
}

void FreeNodeBlock(void* block) noexcept {
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    Chunk* chunk = header->chunk;
    if (chunk == nullptr) {
        ::operator delete(header);
        return;
    }
    ANALYTICS_POISON(header, header->bytes);
    Settle(chunk, -1);
}

} // namespace analytics_engine
