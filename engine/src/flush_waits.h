#pragma once

// The flushes waiting for the writer. Hand-overs carry tickets in order; a flush asks for every
// hand-over up to a ticket and is answered once they are written (or dropped), or once a write
// of them failed. Not locked itself: the writer's lock guards it.

#include <cstdint>

namespace analytics_engine {

// One flush's request.
struct FlushRequest {
    std::uint64_t number = 0;
    std::uint64_t target = 0;
    // Hand-overs up to target were unwritten when it was made: it is answered as soon as they
    // are written, even while later ones are not. Without, once the writer has looked.
    bool due = false;
};

class FlushWaits {
public:
    // A flush of every hand-over up to target.
    FlushRequest Request(std::uint64_t target);
    bool Answered(const FlushRequest& request) const;

    // Whether a flush waits for an answer.
    bool waiting() const { return answered_ < requested_; }
    // The last ticket a waiting flush asks for.
    std::uint64_t target() const { return target_; }
    // The number of the latest request.
    std::uint64_t latest() const { return requested_; }

    // Every hand-over up to ticket is written or dropped.
    void WrittenThrough(std::uint64_t ticket);
    // Answers every request up to request (the writer looked, or a write failed).
    void AnswerThrough(std::uint64_t request);

private:
    std::uint64_t requested_ = 0;
    std::uint64_t answered_ = 0;
    std::uint64_t target_ = 0;
    std::uint64_t writtenThrough_ = 0;
};

} // namespace analytics_engine
