#include "common_tags.h"

#include <memory>
#include <thread>

namespace analytics_engine {

namespace {

// Leaves a reader's phase slot even when the copy throws.
class Reading {
public:
    explicit Reading(std::atomic<std::size_t>& readers) noexcept : readers_(readers) {}
    ~Reading() { readers_.fetch_sub(1, std::memory_order_release); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

private:
    std::atomic<std::size_t>& readers_;
};

// The counter slot of the calling thread, the same for all its reads.
std::size_t ThreadSlot(std::size_t slots) {
    static std::atomic<std::size_t> nextSlot{0};
    thread_local const std::size_t slot = nextSlot.fetch_add(1, std::memory_order_relaxed);
    return slot % slots;
}

} // namespace

CommonTags::CommonTags() : current_(new Map()) {}

CommonTags::~CommonTags() { delete current_.load(); }

// The operations on phase_, readers_ and current_ are sequentially consistent: a reader that
// still sees the phase it counted itself in after counting is waited for by the change that
// ends that phase, and one that sees a later phase leaves before it reads the map.
CommonTags::Map CommonTags::Copy() const {
    const std::size_t slot = ThreadSlot(kReaderSlots);
    for (;;) {
        const unsigned phase = phase_.load();
        std::atomic<std::size_t>& readers = counts_[phase & 1u][slot].readers;
        readers.fetch_add(1);
        Reading reading(readers);
        if (phase_.load() == phase) {
            return *current_.load();
        }
    }
}

void CommonTags::Set(const Map& tags) {
    auto fresh = std::make_unique<const Map>(tags);
    std::lock_guard<std::mutex> lock(change_);
    std::unique_ptr<const Map> old(current_.exchange(fresh.release()));
    const unsigned ended = phase_.fetch_add(1);
    for (const ReaderCount& count : counts_[ended & 1u]) {
        while (count.readers.load() != 0) {
            std::this_thread::yield();
        }
    }
}

} // namespace analytics_engine
