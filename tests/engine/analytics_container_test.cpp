// Starting and stopping the engine: what a second Initialize and an UnInitialize keep, and
// starts, stops, sends and flushes from many threads at once.

#include "engine_fixture.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {
namespace {

TEST_F(EngineTest, SecondInitializeKeepsWhatIsHeld) {
    Submit(NumberedEvent(1));
    Container()->Initialize();
    EXPECT_EQ(Container()->GetImpl(), impl_);
    EXPECT_EQ(HeldCount(), 1u);
}

TEST_F(EngineTest, UnInitializeFlushesAndLeavesTheObjectUsable) {
    Submit(NumberedEvent(1));
    AnalyticsImpl* fetchedBefore = Container()->GetImpl();
    Container()->UnInitialize();
    EXPECT_EQ(Container()->GetImpl(), nullptr);
    EXPECT_EQ(NumbersIn(Batches()), std::vector<std::int64_t>{1});

    // A thread that fetched the object just before the stop still finds it alive.
    {
        std::lock_guard<std::mutex> lock(*fetchedBefore->dataMutex);
        fetchedBefore->GetUserDataNode()->append(NumberedEvent(2));
    }
    Container()->Flush(); // stopped: nothing to flush through
    EXPECT_EQ(Batches().size(), 1u);

    Container()->Initialize();
    EXPECT_EQ(Container()->GetImpl(), fetchedBefore);
    Container()->Flush();
    EXPECT_EQ(NumbersIn(Batches()), (std::vector<std::int64_t>{1, 2}));
}

// Events, sends, flushes, stops and starts from many threads at once: every event that reached
// the engine is written exactly once, and each thread's events in the order it appended them.
// All of them together stay below the 10,000 events the engine keeps unwritten: beyond that it
// drops the oldest by design (and reports them), which a writer thread held up by a loaded
// machine would reach.
TEST_F(EngineTest, NoEventLostOrWrittenTwiceWhileThreadsStartStopAndFlush) {
    constexpr int kWriters = 4;
    constexpr std::int64_t kEventsPerWriter = 2400;
    std::atomic<int> writersRunning{kWriters};
    std::vector<std::vector<std::int64_t>> appended(kWriters);
    std::vector<std::thread> threads;

    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([w, &appended, &writersRunning] {
            for (std::int64_t i = 0; i < kEventsPerWriter;) {
                AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
                if (impl == nullptr) {
                    // Stopped: this event never reaches the engine; try the next one.
                    std::this_thread::yield();
                    continue;
                }
                AnalyticsNode event;
                event.append("w", AnalyticsNode(std::int64_t{w}));
                event.append("n", AnalyticsNode(i));
                std::lock_guard<std::mutex> lock(*impl->dataMutex);
                AnalyticsNode* held = impl->GetUserDataNode();
                held->append(std::move(event));
                appended[static_cast<std::size_t>(w)].push_back(i++);
                if (held->size() >= 300) {
                    impl->SendDataInternal();
                }
            }
            --writersRunning;
        });
    }
    for (int f = 0; f < 2; ++f) {
        threads.emplace_back([&writersRunning] {
            while (writersRunning > 0) {
                AnalyticsContainer::GetInstance()->Flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    }
    threads.emplace_back([&writersRunning] {
        while (writersRunning > 0) {
            AnalyticsContainer::GetInstance()->UnInitialize();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            AnalyticsContainer::GetInstance()->Initialize();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    threads.emplace_back([this, &writersRunning] {
        for (int round = 0; writersRunning > 0; ++round) {
            impl_->SetAppInfo("round", std::to_string(round), "");
            impl_->SetCommonTags({{"round", std::to_string(round)}});
            (void)impl_->GetCommonTags();
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    Container()->Initialize();
    Container()->Flush();

    std::vector<std::vector<std::int64_t>> written(kWriters);
    const std::vector<Batch> batches = Batches();
    for (const Batch& batch : batches) {
        EXPECT_GT(batch.events.size(), 0u) << batch.name;
        for (const nlohmann::ordered_json& event : batch.events) {
            written.at(event.at("w").get<std::size_t>()).push_back(event.at("n").get<std::int64_t>());
        }
    }
    EXPECT_EQ(SumOf(batches, "dropped"), 0u);
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(written[static_cast<std::size_t>(w)], appended[static_cast<std::size_t>(w)]) << "writer " << w;
    }
}

} // namespace
} // namespace engine_test
