// The wait before a failed write is tried again.

#include "seam_fixture.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace engine_test {
namespace {

// While writes fail, the writer tries again after about 1 s, then twice as long each time up to
// about 30 s; a flush tries at once.
TEST_F(SeamTest, RetriesWithAGrowingWaitAndAFlushTriesAtOnce) {
    std::atomic<bool> failing{true};
    files_.before = [&failing](Operation operation, int) {
        return operation == Operation::CreateLocked && failing ? kIoError : 0;
    };
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    ASSERT_TRUE(WaitFor([this] { return files_.Attempts(Operation::CreateLocked) == 1; }));
    constexpr std::chrono::milliseconds kStep{100};
    std::vector<std::chrono::milliseconds> attemptsAt;
    std::chrono::milliseconds last = clock_.Elapsed();
    while (clock_.Elapsed() - last < std::chrono::seconds(75) && attemptsAt.size() < 8) {
        const int before = files_.Attempts(Operation::CreateLocked);
        clock_.Advance(kStep);
        if (files_.Attempts(Operation::CreateLocked) != before) {
            attemptsAt.push_back(clock_.Elapsed() - last);
            last = clock_.Elapsed();
        }
    }
    const int beforeFlush = files_.Attempts(Operation::CreateLocked);
    impl_->Flush();
    const int afterFlush = files_.Attempts(Operation::CreateLocked);
    failing = false;
    impl_->Flush();

    ASSERT_EQ(attemptsAt.size(), 8u);
    std::chrono::milliseconds expected{1000};
    for (const std::chrono::milliseconds gap : attemptsAt) {
        EXPECT_GE(gap, expected);
        EXPECT_LE(gap, expected + kStep);
        expected = std::min(expected * 2, std::chrono::milliseconds(30000));
    }
    EXPECT_EQ(afterFlush, beforeFlush + 1);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 300));
}

} // namespace
} // namespace engine_test
