// Many client threads recording at once while the engine sends, another thread flushes and,
// in the second test, yet another turns the switch on and off.

#include "VekAnalytics/VekAnalytics.h"
#include "recording_engine.h"
#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 16;
constexpr int kEventsPerThread = 1000;

std::string ActionName(int thread, int index) { return "t" + std::to_string(thread) + "-" + std::to_string(index); }

// The switch on, the recording engine fresh, and the common tag site:A.
class SwitchedOnWithACommonTag : public ::testing::Test {
protected:
    void SetUp() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        recording::Reset();
        VekAnalytics::SetCommonTags({{"site", "A"}});
        VekAnalytics::SetAnalyticsEnabled(true);
    }
    void TearDown() override {
        VekAnalytics::SetAnalyticsEnabled(false);
        recording::Reset();
    }

    // Records kEventsPerThread events on each of kThreads threads, alternating between a
    // command and a free-form event, while the helper threads run until the recorders end.
    static void Record(const std::vector<void (*)()>& helpers) {
        std::atomic<bool> done{false};
        std::vector<std::thread> others;
        for (void (*helper)() : helpers) {
            others.emplace_back([&done, helper] {
                while (!done.load()) {
                    helper();
                }
            });
        }
        std::vector<std::thread> recorders;
        for (int thread = 0; thread < kThreads; ++thread) {
            recorders.emplace_back([thread] {
                for (int i = 0; i < kEventsPerThread; ++i) {
                    const std::string action = ActionName(thread, i);
                    if (i % 2 == 0) {
                        VekAnalytics::ButtonAction(action, {"stress"});
                    } else {
                        VekAnalytics::SendAnalyticsData(action, {{"index", std::to_string(i)}}, {"stress"});
                    }
                }
            });
        }
        for (std::thread& recorder : recorders) {
            recorder.join();
        }
        done = true;
        for (std::thread& other : others) {
            other.join();
        }
        VekAnalytics::SetAnalyticsEnabled(true);
        VekAnalytics::Flush();
    }

    // Checks every saved event against the tree its action stands for, and that none is there
    // twice; returns the actions seen.
    static std::set<std::string> CheckSavedEvents(std::int64_t from) {
        const std::int64_t to = eventtext::NowMilliseconds();
        std::set<std::string> seen;
        for (const AnalyticsNode& event : recording::Events()) {
            const AnalyticsNode* actionNode = event.find("action");
            if (actionNode == nullptr) {
                ADD_FAILURE() << "event without an action: " << eventtext::Text(event);
                continue;
            }
            const std::string& action = actionNode->stringValue();
            EXPECT_TRUE(seen.insert(action).second) << "saved twice: " << action;
            const int index = std::stoi(action.substr(action.find('-') + 1));
            const std::string expected =
                index % 2 == 0 ? "{action=\"" + action + "\",tags={\"stress\",\"click\",\"button\",\"site:A\"}}"
                               : "{action=\"" + action + "\",data={index=\"" + std::to_string(index) +
                                     "\"},tags={\"stress\",\"site:A\"}}";
            EXPECT_EQ(eventtext::StampedEventText(event, from, to), expected);
        }
        return seen;
    }
};

TEST_F(SwitchedOnWithACommonTag, EveryEventIsSavedOnceWhileTheEngineSendsAndFlushes) {
    const std::int64_t from = eventtext::NowMilliseconds();
    // A flush waits for a send since the previous flush, so that both happen however the threads
    // are scheduled (a flush in a tight loop may keep the engine from ever holding 300).
    Record({[] {
        static int sendsAtLastFlush = -1;
        const int sendsNow = recording::GetCalls().sendDataInternal;
        if (sendsNow != sendsAtLastFlush) {
            sendsAtLastFlush = sendsNow;
            VekAnalytics::Flush();
        }
    }});
    const std::set<std::string> seen = CheckSavedEvents(from);
    const std::vector<unsigned int> sends = recording::SendSizes();

    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEventsPerThread));
    EXPECT_FALSE(sends.empty());
    for (unsigned int size : sends) {
        EXPECT_EQ(size, 300u);
    }
}

TEST_F(SwitchedOnWithACommonTag, TogglingTheSwitchNeitherDuplicatesNorDamagesEvents) {
    const std::int64_t from = eventtext::NowMilliseconds();
    Record({[] { VekAnalytics::Flush(); },
            [] {
                VekAnalytics::SetAnalyticsEnabled(false);
                std::this_thread::yield();
                VekAnalytics::SetAnalyticsEnabled(true);
            }});
    const std::set<std::string> seen = CheckSavedEvents(from);
    EXPECT_LE(seen.size(), static_cast<std::size_t>(kThreads * kEventsPerThread));
    for (unsigned int size : recording::SendSizes()) {
        EXPECT_EQ(size, 300u);
    }
}

} // namespace
