#pragma once

// The queue of events handed over and not yet written, oldest first. Not locked itself: the
// writer's lock guards it.

#include "Analytics/Analytics.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace analytics_engine {

// One hand-over: the user-data node as it was taken, whole. Events before front are gone.
struct Handover {
    AnalyticsNode events;
    unsigned int front = 0;
    std::size_t bytes = 0; // of the events from front on
    std::uint64_t ticket = 0; // hand-overs are numbered in order

    unsigned int count() const { return events.size() - front; }
};

// Events taken out of the queue for one batch file, oldest first.
struct Batch {
    std::vector<Handover> parts;
    std::size_t events = 0;
    std::size_t bytes = 0;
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
    // Puts a batch that could not be written back in front, in its order.
    void PutBack(Batch&& batch);
    // Everything queued, oldest first, emptying the queue.
    Batch TakeAll();

    bool empty() const { return queue_.empty(); }
    std::size_t events() const { return events_; }
    std::size_t bytes() const { return bytes_; }
    // The ticket of the oldest queued hand-over; only when not empty.
    std::uint64_t frontTicket() const { return queue_.front().ticket; }

private:
    void PopFront();

    std::deque<Handover> queue_;
    std::size_t events_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace analytics_engine
