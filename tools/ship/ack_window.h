#pragma once

// The lines sent and not yet past the position, in ship order. Acknowledgements arrive in any
// order; only the run of acknowledged lines at the front leaves the window, so that a position
// never passes a line the stream has not acknowledged.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vekship {

// One line of one batch file, with what it takes to send it again.
struct Slot {
    std::string file;
    std::uint64_t line = 0;
    std::uint64_t endByte = 0; // the byte after the line's '\n'
    std::string messageId;
    std::string payload;
    std::int64_t firstSentMs = 0;
};

class AckWindow {
public:
    // Adds the next slot in ship order and returns its token; a slot the stream is known to
    // hold already is added acknowledged.
    std::uint64_t Add(Slot slot, bool acknowledged);

    // Marks a slot acknowledged; a token that left the window or was never given is ignored.
    void Acknowledge(std::uint64_t token);

    // Marks a sent slot failed, to be sent again.
    void Fail(std::uint64_t token);

    // Removes and returns the acknowledged slots at the front, in order.
    std::vector<Slot> TakeAcknowledged();

    // The failed slots in order, each marked sent again.
    std::vector<std::uint64_t> TakeFailed();

    // The slot of a token still in the window.
    const Slot* Find(std::uint64_t token) const;

    // Slots in the window; those sent and not yet answered; those failed.
    std::size_t Size() const { return entries_.size(); }
    std::size_t Unanswered() const { return unanswered_; }
    std::size_t Failed() const { return failed_; }
    bool HasFailed() const { return failed_ > 0; }

    // The time the front slot was first sent, when the window holds one.
    std::optional<std::int64_t> OldestSentMs() const;

private:
    enum class Mark { Sent, Acknowledged, Failed };
    struct Entry {
        Slot slot;
        Mark mark = Mark::Sent;
    };
    Entry* At(std::uint64_t token);

    std::uint64_t front_ = 0; // the token of entries_.front()
    std::deque<Entry> entries_;
    std::size_t unanswered_ = 0;
    std::size_t failed_ = 0;
};

} // namespace vekship
