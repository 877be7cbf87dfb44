/*
 * Keeps hand-overs in a ring that doubles when full, with running totals of their events and
 * bytes. Push adds at the back; Trim and Take work from the front, moving a hand-over's front
 * index past the events already gone, so a large one can leave in pieces. PutBack returns a
 * batch's parts to the front. The totals must change with each such step, since Trim's limits are
 * judged on them alone.
 */
#include "outbox.h"

#include <utility>

namespace analytics_engine {

void Outbox::Push(AnalyticsNode&& events, std::uint64_t ticket) {
    if (events.empty()) {
        return;
    }
    Handover handover;
    handover.bytes = events.byteSize();
    handover.events = std::move(events);
    handover.ticket = ticket;
    events_ += handover.count();
    bytes_ += handover.bytes;
    PushBack(std::move(handover));
}

void Outbox::MakeRoom(std::size_t more) {
    if (count_ + more <= ring_.size()) {
        return;
    }
    // Doubling from 16 places: an empty ring asked for 40 goes 16, 32, 64.
    std::size_t size = ring_.empty() ? 16 : ring_.size() * 2;
    while (size < count_ + more) {
        size *= 2;
    }
    std::vector<Handover> larger(size);
    for (std::size_t i = 0; i < count_; ++i) {
        // Unwraps the ring, so the oldest lands at place 0 and head_ can restart there.
        larger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
    }
    ring_.swap(larger);
    head_ = 0;
}

void Outbox::PushBack(Handover&& handover) {
    MakeRoom(1);
    ring_[(head_ + count_) % ring_.size()] = std::move(handover);
    ++count_;
}

void Outbox::PushFront(Handover&& handover) {
    MakeRoom(1);
    // Adding the size before taking 1 keeps the unsigned index from going below zero: head_ 0 of
    // 16 becomes 15.
    head_ = (head_ + ring_.size() - 1) % ring_.size();
    ring_[head_] = std::move(handover);
    ++count_;
}

void Outbox::ReleaseFront() {
    // What is left in the place goes now, not when the place is used again.
    Front() = Handover();
    head_ = (head_ + 1) % ring_.size();
    --count_;
}

void Outbox::PopFront() {
    events_ -= Front().count();
    bytes_ -= Front().bytes;
    ReleaseFront();
}

std::uint64_t Outbox::Trim(std::uint64_t maxEvents, std::uint64_t maxBytes) {
    std::uint64_t dropped = 0;
    while (!empty() && (events_ > maxEvents || bytes_ > maxBytes)) {
        Handover& oldest = Front();
        if (oldest.count() == 0) {
            PopFront();
            continue;
        }
        // The event's memory goes with the node taken out, here.
        const AnalyticsNode gone = oldest.events.takeChild(oldest.front);
        // Capped at what the hand-over still counts: with 30 bytes left and a node of 40, 30 are
        // taken off, so the unsigned totals cannot wrap.
        const std::size_t goneBytes = gone.byteSize() < oldest.bytes ? gone.byteSize() : oldest.bytes;
        ++oldest.front;
        oldest.bytes -= goneBytes;
        bytes_ -= goneBytes;
        --events_;
        ++dropped;
        if (oldest.count() == 0) {
            PopFront();
        }
    }
    return dropped;
}

void Outbox::Take(std::size_t maxEvents, std::size_t maxBytes, Batch& batch) {
    while (!empty() && batch.events < maxEvents) {
        Handover& oldest = Front();
        const std::size_t roomEvents = maxEvents - batch.events;
        // A first event larger than maxBytes can already have overfilled the batch; the room is
        // then 0, not a wrapped huge number.
        const std::size_t roomBytes = batch.bytes < maxBytes ? maxBytes - batch.bytes : 0;
        if (oldest.count() <= roomEvents && oldest.bytes <= roomBytes) {
            batch.events += oldest.count();
            batch.bytes += oldest.bytes;
            // Counted out before the move, which empties the node that count() reads.
            events_ -= oldest.count();
            bytes_ -= oldest.bytes;
            batch.parts.push_back(std::move(oldest));
            ReleaseFront();
            continue;
        }
        // Only part of this hand-over fits: its oldest events move one by one.
        Handover part;
        // The piece and the rest left in the queue share one ticket.
        part.ticket = oldest.ticket;
        while (oldest.count() > 0 && part.events.size() < roomEvents) {
            const std::size_t eventBytes = oldest.events.childAt(oldest.front).byteSize();
            // The batch's first event goes in whatever its size, or one larger than maxBytes would
            // block the queue for good.
            if (batch.events + part.events.size() > 0 && part.bytes + eventBytes > roomBytes) {
                break;
            }
            AnalyticsNode event = oldest.events.takeChild(oldest.front);
            const std::size_t movedBytes = eventBytes < oldest.bytes ? eventBytes : oldest.bytes;
            ++oldest.front;
            oldest.bytes -= movedBytes;
            bytes_ -= movedBytes;
            --events_;
            part.bytes += movedBytes;
            part.events.append(std::move(event));
        }
        if (oldest.count() == 0) {
            PopFront();
        }
        if (part.events.empty()) {
            break;
        }
        batch.events += part.events.size();
        batch.bytes += part.bytes;
        batch.parts.push_back(std::move(part));
        break;
    }
}

void Outbox::PutBack(Batch&& batch) {
    // All the room first: a failure to make it leaves batch whole.
    MakeRoom(batch.parts.size());
    // Newest part first, as each PushFront goes ahead of the one before.
    for (auto part = batch.parts.rbegin(); part != batch.parts.rend(); ++part) {
        events_ += part->count();
        bytes_ += part->bytes;
        PushFront(std::move(*part));
    }
    batch.clear();
}

Batch Outbox::TakeAll() {
    Batch batch;
    // The largest std::size_t as both limits lets whole hand-overs through.
    Take(static_cast<std::size_t>(-1), static_cast<std::size_t>(-1), batch);
    return batch;
}

} // namespace analytics_engine
