#include "engine_fixture.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {
namespace {

using Concurrency = EngineTest;

// Events, sends, flushes, stops and starts from many threads at once: every event that reached
// the engine is written exactly once, and each thread's events in the order it appended them.
// All of them together stay below the 10,000 events the engine keeps unwritten: beyond that it
// drops the oldest by design (and reports them), which a writer thread held up by a loaded
// machine would reach.
TEST_F(Concurrency, NoEventLostOrWrittenTwice) {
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

// Copies of the common tags taken on several threads while another thread changes them: every
// copy is one whole map that was set (each entry from the same change), never a mix or freed
// memory (ASan, TSan), and a copy taken after the last change holds that change.
TEST_F(Concurrency, CommonTagsAreCopiedWholeWhileTheyChange) {
    constexpr int kReaders = 4;
    constexpr int kChanges = 2000;
    const auto tagsOfChange = [](int change) {
        const std::string text = std::to_string(change);
        // A value too long for a string's own room, so that a freed copy would show.
        return std::map<std::string, std::string>{{"a", text}, {"b", text + std::string(40, 'b')}, {"c", text}};
    };
    impl_->SetCommonTags(tagsOfChange(0));
    std::atomic<bool> changing{true};
    std::vector<std::size_t> mixed(kReaders, 0);
    std::vector<std::size_t> copies(kReaders, 0);
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([this, r, &changing, &mixed, &copies, &tagsOfChange] {
            const auto index = static_cast<std::size_t>(r);
            while (changing.load()) {
                const std::map<std::string, std::string> copy = impl_->GetCommonTags();
                ++copies[index];
                const auto a = copy.find("a");
                if (a == copy.end() || copy != tagsOfChange(std::atoi(a->second.c_str()))) {
                    ++mixed[index];
                }
            }
        });
    }
    threads.emplace_back([this, &changing, &tagsOfChange] {
        for (int change = 1; change <= kChanges; ++change) {
            impl_->SetCommonTags(tagsOfChange(change));
        }
        changing = false;
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_EQ(mixed[static_cast<std::size_t>(r)], 0u) << "reader " << r;
        EXPECT_GT(copies[static_cast<std::size_t>(r)], 0u) << "reader " << r;
    }
    EXPECT_EQ(impl_->GetCommonTags(), tagsOfChange(kChanges));
}

} // namespace
} // namespace engine_test
