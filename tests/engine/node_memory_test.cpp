// The chunks that event trees are carved from: freed ones go back to the heap, 32 chunks after
// they are done with, however many trees a process builds. Counted by this program's own
// operator new, which sees the engine's allocations where a shared library's calls reach the
// program's operator new (ELF).

#include "Analytics/Analytics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// The size of a chunk: no other allocation of the test is this large.
constexpr std::size_t kChunkBytes = 64 * 1024;
std::atomic<long> g_liveChunks{0};

// Each block carries its size in front of it, so that every kind of delete counts it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(block, &size, sizeof size);
    if (size == kChunkBytes) {
        g_liveChunks.fetch_add(1);
    }
    return block + kHeader;
}

void Release(void* memory) {
    if (memory == nullptr) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(memory) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    if (size == kChunkBytes) {
        g_liveChunks.fetch_sub(1);
    }
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }

namespace {

// Builds and holds about chunks chunks' worth of event trees on a thread of its own, which then
// frees them and ends.
void BuildAndFree(int chunks) {
    std::thread([chunks] {
        std::vector<AnalyticsNode> held;
        // A tree of this shape takes about 600 bytes.
        for (int i = 0; i < chunks * 110; ++i) {
            AnalyticsNode tags;
            tags.append(AnalyticsNode(std::string("click")));
            tags.append(AnalyticsNode(std::string("button")));
            AnalyticsNode event;
            event.append("action", AnalyticsNode(std::to_string(i)));
            event.append("tags", tags);
            event.append("timestamp", AnalyticsNode(std::int64_t{i}));
            held.push_back(event);
        }
    }).join();
}

TEST(NodeChunks, GoBackToTheHeapThirtyTwoChunksAfterTheyAreFree) {
    const long before = g_liveChunks.load();
    BuildAndFree(100);
    const long afterFirst = g_liveChunks.load() - before;
    BuildAndFree(100);
    const long afterSecond = g_liveChunks.load() - before;

    EXPECT_EQ(afterFirst, 32);
    EXPECT_EQ(afterSecond, 32);
}

} // namespace
