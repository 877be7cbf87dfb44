// When a flush waiting for the writer is answered.

#include "seam_fixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace engine_test {
namespace {

TEST_F(SeamTest, FlushReturnsOnceEverythingHandedOverBeforeIsWritten) {
    // Each write takes at least 50 ms, so a Flush that returned as soon as the events were handed
    // over would be back before they are all written.
    files_.before = [](Operation operation, int) {
        if (operation == Operation::Write) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    };
    for (std::int64_t i = 0; i < 650; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    EXPECT_TRUE(OtherFiles(folder_).empty());
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 650));
}

// A flush whose events are in the file being written returns once that file is, even when a
// later flush has handed over more that the next write (stalled here) holds.
TEST_F(SeamTest, FlushIsAnsweredOnceItsOwnEventsAreWritten) {
    std::mutex mutex;
    std::condition_variable released;
    int writesReleased = 0;
    files_.before = [&](Operation operation, int count) {
        if (operation == Operation::Write) {
            std::unique_lock<std::mutex> lock(mutex);
            // With count 0 for the first write, one release lets it through, while the second
            // write, with count 1, waits until writesReleased is 2.
            released.wait(lock, [&] { return writesReleased > count; });
        }
        return 0;
    };
    const auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++writesReleased;
        }
        released.notify_all();
    };
    for (std::int64_t i = 0; i < 10; ++i) {
        Submit(NumberedEvent(i));
    }
    std::atomic<bool> firstAnswered{false};
    std::thread first([this, &firstAnswered] {
        impl_->Flush();
        firstAnswered = true;
    });
    // Waiting for the first write to start keeps events 10 to 19 out of it. The outcome is checked
    // only after the joins, because an ASSERT that returned early would destroy joinable threads
    // and end the process.
    const bool firstWriteStarted = WaitFor([this] { return files_.Attempts(Operation::Write) == 1; });
    for (std::int64_t i = 10; i < 20; ++i) {
        Submit(NumberedEvent(i));
    }
    std::thread second([this] { impl_->Flush(); });
    const bool secondHandedOver = WaitFor([this] { return HeldCount() == 0; });
    release();
    const bool secondWriteStarted = WaitFor([this] { return files_.Attempts(Operation::Write) == 2; });
    // Only one release has been given, so the second write is still held and cannot be what
    // answers the first flush.
    const bool answeredWhileStalled = WaitFor([&] { return firstAnswered.load(); });
    // Without this release the second flush, and so its join, would never return.
    release();
    first.join();
    second.join();

    EXPECT_TRUE(firstWriteStarted);
    EXPECT_TRUE(secondHandedOver);
    EXPECT_TRUE(secondWriteStarted);
    EXPECT_TRUE(answeredWhileStalled);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 20));
}

} // namespace
} // namespace engine_test
