#pragma once

// The order in which batch files were written, read from their names: the one order that the
// engine's quota removes files in and that the tools read them in (docs/batch-format.md, "Write
// order"). Names carry their writer's clock, which may have been wrong: a name dated beyond the
// reader's own clock (with some slack) cannot tell when it was written, and such files come
// before every other, as the oldest, so that they never outlive what was written after them.

#include "vekshared/utc_date.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>

namespace vekshared {

// How far a name's time may lie ahead of the reader's clock and still be taken as it is, for
// clocks of machines that share a folder and differ a little.
constexpr std::int64_t kClockSlackMilliseconds = 10 * 60 * 1000;

// The times a writer puts in its batch files' names, one per name, from its clock. A clock that
// went back by up to the slack leaves the time where it was, so that the writer's names keep
// their order and stay within the slack of a right clock. One that went back further (a clock
// corrected) is followed: the names written while it was ahead lie beyond the horizon of every
// clock that is right and come first, and the writer's new names are taken for new. They never
// go back before the last name written before the clock went ahead, which a right clock takes
// for older.
class NameTimes {
public:
    std::int64_t Next(std::int64_t clockUtcMilliseconds) {
        if (last_ != 0 && beforeAhead_ == 0 && clockUtcMilliseconds > last_ + kClockSlackMilliseconds) {
            beforeAhead_ = last_;
        }
        if (clockUtcMilliseconds < last_ - kClockSlackMilliseconds) {
            last_ = std::max(clockUtcMilliseconds, beforeAhead_);
            beforeAhead_ = 0;
        } else {
            last_ = std::max(last_, clockUtcMilliseconds);
        }
        return last_;
    }

private:
    std::int64_t last_ = 0;
    // The last time named before the clock went ahead by more than the slack; 0 when it has not
    // since it was last corrected.
    std::int64_t beforeAhead_ = 0;
};

class WriteOrder {
public:
    // Seen by a reader whose clock reads readerUtcMilliseconds.
    explicit WriteOrder(std::int64_t readerUtcMilliseconds)
        : horizon_(UtcText(readerUtcMilliseconds + kClockSlackMilliseconds, UtcStyle::kCompact)) {
        // As a name holds it: yyyyMMddTHHmmssSSS, without the 'Z'.
        horizon_.pop_back();
    }

    // The place of a batch file from its name's time (yyyyMMddTHHmmssSSS), process id and
    // sequence; compared as tuples, earlier written first: a name dated beyond the horizon before
    // all others, then by time, process id and sequence. A reader breaks a tie by the whole name.
    // Holds a reference to time.
    std::tuple<bool, const std::string&, std::uint64_t, std::uint64_t> Rank(const std::string& time,
                                                                            std::uint64_t processId,
                                                                            std::uint64_t sequence) const {
        return {time <= horizon_, time, processId, sequence};
    }

private:
    std::string horizon_;
};

} // namespace vekshared
