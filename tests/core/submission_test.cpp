// The submission routine and the enabled switch, compiled into this program from the library's
// sources, with event classes of the test's own.

#include "core/event.h"
#include "fresh_recording.h"
#include "recording_engine.h"
#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace VekAnalytics::detail;
using eventtext::Text;

TEST(Timestamp, TicksAreTruncatedTowardZero) {
    EXPECT_EQ(MillisecondsFromTicks(1234567), 123);
    EXPECT_EQ(MillisecondsFromTicks(-1234567), -123);
    EXPECT_EQ(MillisecondsFromTicks(9999), 0);
    EXPECT_EQ(MillisecondsFromTicks(-9999), 0);
    EXPECT_EQ(MillisecondsFromTicks(10000), 1);
}

// The clock is read before and after the call, so the stamp is checked against a range instead of
// one exact value, which could change between two reads.
TEST(Timestamp, FollowsTheSystemClock) {
    const std::int64_t from = eventtext::NowMilliseconds();
    const std::int64_t stamp = CurrentTimestamp();
    const std::int64_t to = eventtext::NowMilliseconds();
    EXPECT_GE(stamp, from);
    EXPECT_LE(stamp, to);
}

// An event whose tree GetData builds with a function of the test.
class TestEvent : public IAnalyticsObject {
public:
    explicit TestEvent(std::function<void(AnalyticsObjectData&)> build) : build_(std::move(build)) {}
    AnalyticsObjectData GetData() override {
        AnalyticsObjectData data;
        build_(data);
        return data;
    }

private:
    std::function<void(AnalyticsObjectData&)> build_;
};

void Submit(const std::string& action) {
    TestEvent event([&action](AnalyticsObjectData& data) {
        AppendValue(*data.rootNode, kKeyAction, action);
        AppendStringArray(data, kKeyTags, {"t"});
    });
    SubmitAnalyticsObject(event);
}

TEST_F(FreshRecording, TimestampIsTheLastChildAfterEverythingGetDataAppended) {
    const std::int64_t from = eventtext::NowMilliseconds();
    TestEvent event([](AnalyticsObjectData& data) {
        AppendValue(*data.rootNode, kKeyAction, std::string("a"));
        AppendStringMap(*data.rootNode, kKeyData, {{"k", "v"}});
        AppendStringArray(data, kKeyTags, {});
        AppendValue(*data.rootNode, "last", std::string("z"));
    });
    SubmitAnalyticsObject(event);
    const std::int64_t to = eventtext::NowMilliseconds();
    const std::vector<AnalyticsNode> events = recording::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(eventtext::StampedEventText(events[0], from, to), "{action=\"a\",data={k=\"v\"},tags={},last=\"z\"}");
}

TEST_F(FreshRecording, ChildlessTreeIsDropped) {
    TestEvent event([](AnalyticsObjectData&) {});
    SubmitAnalyticsObject(event);
    EXPECT_TRUE(recording::Events().empty());
}

TEST_F(FreshRecording, EventWithoutImplementationObjectIsDropped) {
    recording::SetImplPresent(false);
    Submit("a");
    recording::SetImplPresent(true);
    EXPECT_TRUE(recording::Events().empty());
}

TEST_F(FreshRecording, SendsWhenTheThreeHundredthEventArrives) {
    eventtext::HoldEvents(298);
    Submit("299th");
    EXPECT_EQ(recording::GetCalls().sendDataInternal, 0);
    Submit("300th");
    EXPECT_EQ(recording::SendSizes(), std::vector<unsigned int>{300});
    Submit("first of the next batch");
    EXPECT_EQ(recording::SendSizes(), std::vector<unsigned int>{300});
    EXPECT_EQ(recording::Events().size(), 301u);
}

TEST_F(FreshRecording, SendsAfterEveryEventWhileTheEngineKeepsThreeHundred) {
    recording::SetSendKeepsEvents(true);
    eventtext::HoldEvents(299);
    for (int i = 0; i < 3; ++i) {
        Submit("kept");
    }
    EXPECT_EQ(recording::SendSizes(), (std::vector<unsigned int>{300, 301, 302}));
}

// GetData runs under the data lock: another thread cannot take it while a tree is being built.
TEST_F(FreshRecording, TreeIsBuiltUnderTheDataLock) {
    std::mutex& dataMutex = *AnalyticsContainer::GetInstance()->GetImpl()->dataMutex;
    bool takenWhileBuilding = true;
    TestEvent event([&dataMutex, &takenWhileBuilding](AnalyticsObjectData& data) {
        std::thread other([&dataMutex, &takenWhileBuilding] {
            takenWhileBuilding = dataMutex.try_lock();
            if (takenWhileBuilding) {
                dataMutex.unlock();
            }
        });
        other.join();
        AppendValue(*data.rootNode, kKeyAction, std::string("a"));
    });
    SubmitAnalyticsObject(event);
    EXPECT_FALSE(takenWhileBuilding);
    EXPECT_EQ(recording::Events().size(), 1u);
}

TEST_F(FreshRecording, ExceptionFromGetDataLeavesTheLockFreeAndTheNextEventRecorded) {
    TestEvent failing([](AnalyticsObjectData& data) {
        AppendValue(*data.rootNode, kKeyAction, std::string("partial"));
        throw std::runtime_error("no memory");
    });
    EXPECT_THROW(SubmitAnalyticsObject(failing), std::runtime_error);

    std::mutex& dataMutex = *AnalyticsContainer::GetInstance()->GetImpl()->dataMutex;
    const bool locked = dataMutex.try_lock();
    if (locked) {
        dataMutex.unlock();
    }
    ASSERT_TRUE(locked);
    Submit("next");
    const std::vector<AnalyticsNode> events = recording::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].find(kKeyAction)->stringValue(), "next");
}

TEST(Switch, StartsOff) { EXPECT_FALSE(VekAnalytics::IsAnalyticsEnabled()); }

TEST_F(FreshRecording, TurningOffFlushesOnlyWhenItWasOn) {
    VekAnalytics::SetAnalyticsEnabled(false);
    EXPECT_EQ(recording::GetCalls().flush, 0);
    VekAnalytics::SetAnalyticsEnabled(true);
    VekAnalytics::SetAnalyticsEnabled(true);
    EXPECT_TRUE(VekAnalytics::IsAnalyticsEnabled());
    EXPECT_EQ(recording::GetCalls().flush, 0);
    VekAnalytics::SetAnalyticsEnabled(false);
    VekAnalytics::SetAnalyticsEnabled(false);
    EXPECT_FALSE(VekAnalytics::IsAnalyticsEnabled());
    EXPECT_EQ(recording::GetCalls().flush, 1);
}

TEST_F(FreshRecording, TwoThreadsTurningItOffAtOnceFlushOnce) {
    for (int round = 0; round < 200; ++round) {
        VekAnalytics::SetAnalyticsEnabled(true);
        std::atomic<int> ready{0};
        auto turnOff = [&ready] {
            ready++;
            while (ready.load() < 2) {
            }
            VekAnalytics::SetAnalyticsEnabled(false);
        };
        std::thread first(turnOff);
        std::thread second(turnOff);
        first.join();
        second.join();
        ASSERT_EQ(recording::GetCalls().flush, round + 1);
    }
}

} // namespace
