#pragma once

// The queue of events handed over and not yet written, oldest first. Not locked itself: the
// writer's lock guards it. Queuing a hand-over takes no allocation once the queue has held as
// many hand-overs before: it runs on a client thread, under the data lock.

#include "Analytics/Analytics.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace analytics_engine {

// One hand-over: the user-data node as it was taken, whole. Events before front are gone.
struct Handover {
    AnalyticsNode events;
    unsigned int front = 0;
    std::size_t bytes = 0;    // of the events from front on
    std::uint64_t ticket = 0; // hand-overs are numbered in order

    unsigned int count() const { return events.size() - front; }
};

// Events taken out of the queue for one batch file, oldest first.
struct Batch {
    std::vector<Handover> parts;
    std::size_t events = 0;
    std::size_t bytes = 0;

    // Frees the events and keeps the room for the next batch's parts.
    void clear() {
        parts.clear();
        events = 0;
        bytes = 0;
    }
};

class Outbox {
public:
    // Queues events (constant time).
    void Push(AnalyticsNode&& events, std::uint64_t ticket);
    // Drops the oldest queued events, one at a time in constant time, while more than maxEvents
    // or maxBytes are queued; returns how many it dropped.
    std::uint64_t Trim(std::uint64_t maxEvents, std::uint64_t maxBytes);
    // Moves the oldest events into batch: at most maxEvents of them and, beyond the first,
    // at most maxBytes.
    void Take(std::size_t maxEvents, std::size_t maxBytes, Batch& batch);
    // Puts a batch that could not be written back in front, in its order; throws
    // std::bad_alloc, with batch left whole, when there is no room for it.
    void PutBack(Batch&& batch);
    // Everything queued, oldest first, emptying the queue.
    Batch TakeAll();

    bool empty() const { return count_ == 0; }
    std::size_t events() const { return events_; }
    std::size_t handOvers() const { return count_; }
    std::size_t bytes() const { return bytes_; }
    // The ticket of the oldest queued hand-over; only when not empty.
    std::uint64_t frontTicket() const { return ring_[head_].ticket; }

private:
    Handover& Front() { return ring_[head_]; }
    void PushBack(Handover&& handover);
    void PushFront(Handover&& handover);
    // Removes the oldest hand-over, counted out already; PopFront counts it out first.
    void ReleaseFront();
    void PopFront();
    // Grows the ring, keeping the order, until more hand-overs fit.
    void MakeRoom(std::size_t more);

    // The hand-overs are count_ places of ring_ from head_ on, wrapping around.
    std::vector<Handover> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t events_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace analytics_engine
