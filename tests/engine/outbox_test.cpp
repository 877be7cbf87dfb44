// The writer's queue on its own: whatever mix of hand-overs, takes, put-backs and trims, events
// leave it in the order they came, each once, and its counts stay true.

#include "outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace {

using analytics_engine::Batch;
using analytics_engine::Handover;
using analytics_engine::Outbox;

AnalyticsNode Events(std::int64_t first, std::int64_t count) {
    AnalyticsNode events;
    for (std::int64_t i = first; i < first + count; ++i) {
        events.append(AnalyticsNode(i));
    }
    return events;
}

std::vector<std::int64_t> NumbersIn(const Batch& batch) {
    std::vector<std::int64_t> numbers;
    for (const Handover& part : batch.parts) {
        for (unsigned int i = part.front; i < part.events.size(); ++i) {
            numbers.push_back(part.events.childAt(i).integerValue());
        }
    }
    return numbers;
}

// Against a plain list of the queued events' numbers. The queue fills to a few hundred
// hand-overs and drains again, over and over, so that its places wrap around, and it grows while
// wrapped, in every way.
TEST(Outbox, KeepsEveryEventOnceAndInOrder) {
    std::minstd_rand random(20261224);
    Outbox outbox;
    std::deque<std::int64_t> model;
    std::int64_t next = 0;
    std::uint64_t ticket = 0;
    for (int step = 0; step < 40000; ++step) {
        const bool filling = (step / 700) % 2 == 0;
        const auto pick = static_cast<int>(random() % 8);
        if (pick < (filling ? 6 : 2)) {
            const auto count = static_cast<std::int64_t>(random() % 4);
            outbox.Push(Events(next, count), ++ticket);
            for (std::int64_t i = 0; i < count; ++i) {
                model.push_back(next++);
            }
        } else if (pick < 7) {
            const std::size_t maxEvents = 1 + random() % 40;
            // Now and then few bytes: the first event goes all the same, and a hand-over splits.
            const std::size_t maxBytes = random() % 3 == 0 ? 1 + random() % 600 : SIZE_MAX;
            Batch batch;
            outbox.Take(maxEvents, maxBytes, batch);
            const std::vector<std::int64_t> taken = NumbersIn(batch);
            ASSERT_EQ(taken.size(), batch.events);
            ASSERT_LE(taken.size(), maxEvents);
            ASSERT_EQ(taken.empty(), model.empty());
            ASSERT_TRUE(std::equal(taken.begin(), taken.end(), model.begin())) << "step " << step;
            if (random() % 3 == 0) {
                outbox.PutBack(std::move(batch));
            } else {
                model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(taken.size()));
            }
        } else {
            const std::size_t keep = model.size() - std::min<std::size_t>(model.size(), random() % 6);
            const std::uint64_t dropped = outbox.Trim(keep, UINT64_MAX);
            ASSERT_EQ(dropped, model.size() - keep);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(dropped));
        }
        ASSERT_EQ(outbox.events(), model.size()) << "step " << step;
        ASSERT_EQ(outbox.empty(), model.empty()) << "step " << step;
    }
    const Batch rest = outbox.TakeAll();
    EXPECT_EQ(NumbersIn(rest), std::vector<std::int64_t>(model.begin(), model.end()));
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(outbox.bytes(), 0u);
}

// A batch that split a hand-over, put back into a queue whose places are all used and wrap
// around: the queue grows as it takes the batch back, and the order holds.
TEST(Outbox, TakesBackASplitBatchWhenFullAndWrapped) {
    Outbox outbox;
    std::uint64_t ticket = 0;
    std::int64_t next = 0;
    const auto push = [&](int handOvers) {
        for (int i = 0; i < handOvers; ++i, next += 2) {
            outbox.Push(Events(next, 2), ++ticket);
        }
    };
    push(16);
    Batch written;
    outbox.Take(8, SIZE_MAX, written);
    push(4);
    Batch split;
    outbox.Take(3, SIZE_MAX, split);
    const std::vector<std::int64_t> splitNumbers = NumbersIn(split);
    outbox.PutBack(std::move(split));

    EXPECT_EQ(splitNumbers, (std::vector<std::int64_t>{8, 9, 10}));
    EXPECT_EQ(outbox.frontTicket(), 5u);
    EXPECT_EQ(outbox.events(), 32u);
    std::vector<std::int64_t> expected;
    for (std::int64_t i = 8; i < next; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(NumbersIn(outbox.TakeAll()), expected);
}

} // namespace
