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
    queue_.push_back(std::move(handover));
}

void Outbox::PopFront() {
    events_ -= queue_.front().count();
    bytes_ -= queue_.front().bytes;
    queue_.pop_front();
}

std::uint64_t Outbox::Trim(std::uint64_t maxEvents, std::uint64_t maxBytes) {
    std::uint64_t dropped = 0;
    while (!queue_.empty() && (events_ > maxEvents || bytes_ > maxBytes)) {
        Handover& oldest = queue_.front();
        if (oldest.count() == 0) {
            PopFront();
            continue;
        }
        // The event's memory goes with the node taken out, here.
        const AnalyticsNode gone = oldest.events.takeChild(oldest.front);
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
    while (!queue_.empty() && batch.events < maxEvents) {
        Handover& oldest = queue_.front();
        const std::size_t roomEvents = maxEvents - batch.events;
        const std::size_t roomBytes = batch.bytes < maxBytes ? maxBytes - batch.bytes : 0;
        if (oldest.count() <= roomEvents && oldest.bytes <= roomBytes) {
            batch.events += oldest.count();
            batch.bytes += oldest.bytes;
            events_ -= oldest.count();
            bytes_ -= oldest.bytes;
            batch.parts.push_back(std::move(oldest));
            queue_.pop_front();
            continue;
        }
        // Only part of this hand-over fits: its oldest events move one by one.
        Handover part;
        part.ticket = oldest.ticket;
        while (oldest.count() > 0 && part.events.size() < roomEvents) {
            const std::size_t eventBytes = oldest.events.childAt(oldest.front).byteSize();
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
    for (auto part = batch.parts.rbegin(); part != batch.parts.rend(); ++part) {
        events_ += part->count();
        bytes_ += part->bytes;
        queue_.push_front(std::move(*part));
    }
    batch = Batch();
}

Batch Outbox::TakeAll() {
    Batch batch;
    Take(static_cast<std::size_t>(-1), static_cast<std::size_t>(-1), batch);
    return batch;
}

} // namespace analytics_engine
