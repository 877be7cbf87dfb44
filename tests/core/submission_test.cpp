// The layout operations and the submission routine, compiled into this program from the
// library's sources, with event classes of the test's own.

#include "case_name.h"
#include "core/event.h"
#include "recording_engine.h"
#include "support/recorded_events.h"

#include <gtest/gtest.h>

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

TEST(Timestamp, FollowsTheSystemClock) {
    const std::int64_t from = eventtext::NowMilliseconds();
    const std::int64_t stamp = CurrentTimestamp();
    const std::int64_t to = eventtext::NowMilliseconds();
    EXPECT_GE(stamp, from);
    EXPECT_LE(stamp, to);
}

TEST(Layout, ValuesAreNamedUnlessTheKeyIsEmpty) {
    AnalyticsNode node;
    AppendValue(node, "name", std::string("text"));
    AppendValue(node, kNoKey, std::string("item"));
    AppendValue(node, "number", std::int64_t{-42});
    EXPECT_EQ(Text(node), "{name=\"text\",\"item\",number=-42}");
}

TEST(Layout, StringArrayKeepsOrderAndDuplicatesAndMayBeEmpty) {
    AnalyticsObjectData data;
    AppendStringArray(data, kKeyTags, {"b", "a", "b", ""});
    AppendStringArray(data, "empty", {});
    AppendStringArray(data, kNoKey, {"x"});
    EXPECT_EQ(Text(*data.rootNode), "{tags={\"b\",\"a\",\"b\",\"\"},empty={},{\"x\"}}");
}

TEST(Layout, StringMapIsInByteOrderWithTheEmptyKeyUnnamed) {
    AnalyticsNode node;
    // 'Z' < 'a' < '\xE9' byte-wise.
    AppendStringMap(node, kKeyData, {{"b", "2"}, {"a", "1"}, {"", "anon"}, {"Z", ""}, {"\xE9", "e"}});
    AppendStringMap(node, kNoKey, {});
    EXPECT_EQ(Text(node), "{data={\"anon\",Z=\"\",a=\"1\",b=\"2\",\xE9=\"e\"},{}}");
}

// The recording engine with nothing recorded and no settings.
class FreshRecording : public ::testing::Test {
protected:
    void SetUp() override { recording::Reset(); }
    void TearDown() override { recording::Reset(); }
};

TEST_F(FreshRecording, CommonTagsFollowInKeyOrder) {
    AnalyticsContainer::GetInstance()->GetImpl()->SetCommonTags({{"b", "2"}, {"a", "1"}, {"", "x"}, {"k", ""}});
    std::vector<std::string> tags = {"click"};
    AppendCommonTags(tags);
    EXPECT_EQ(tags, (std::vector<std::string>{"click", ":x", "a:1", "b:2", "k:"}));
}

TEST_F(FreshRecording, CommonTagsNeedTheImplementationObject) {
    AnalyticsContainer::GetInstance()->GetImpl()->SetCommonTags({{"a", "1"}});
    recording::SetImplPresent(false);
    std::vector<std::string> tags = {"click"};
    AppendCommonTags(tags);
    EXPECT_EQ(tags, std::vector<std::string>{"click"});
}

// One common tag and the text it must give: each side is copied whole, at any length and with
// any byte, a NUL included.
struct CommonTagCase {
    const char* name;
    std::string key;
    std::string value;
    std::string text;
};

void PrintTo(const CommonTagCase& c, std::ostream* out) { *out << c.name; }

const std::string kLong(40, 'k');
const std::string kLonger(100, 'v');

const CommonTagCase kCommonTagCases[] = {
    {"BothEmpty", "", "", ":"},
    {"ColonInsideKeptAsIs", "a:b", "c:", "a:b:c:"},
    {"LongKey", kLong, "1", kLong + ":1"},
    {"LongValue", "k", kLonger, "k:" + kLonger},
    {"BothLong", kLong, kLonger, kLong + ":" + kLonger},
    {"NulAndHighBytes", std::string("a\0b", 3), std::string("\xFF\0", 2), std::string("a\0b:\xFF\0", 6)},
};

class CommonTagTextTest : public FreshRecording, public ::testing::WithParamInterface<CommonTagCase> {};

// After tags that fill the list's capacity, and with room reserved, the text is the same.
TEST_P(CommonTagTextTest, IsKeyColonValue) {
    const CommonTagCase& c = GetParam();
    AnalyticsContainer::GetInstance()->GetImpl()->SetCommonTags({{c.key, c.value}, {"~last", "z"}});
    std::vector<std::string> full = {"click"};
    full.shrink_to_fit();
    AppendCommonTags(full);
    std::vector<std::string> reserved = {"click"};
    reserved.reserve(3);
    AppendCommonTags(reserved, CommonTags());
    const std::vector<std::string> expected = {"click", c.text, "~last:z"};
    EXPECT_EQ(full, expected);
    EXPECT_EQ(reserved, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommonTagTextTest, ::testing::ValuesIn(kCommonTagCases), vektest::CaseName());

TEST_F(FreshRecording, CommonTagsCopyIsEmptyWithoutTheImplementationObject) {
    AnalyticsContainer::GetInstance()->GetImpl()->SetCommonTags({{"a", "1"}});
    EXPECT_EQ(CommonTags(), (std::map<std::string, std::string>{{"a", "1"}}));
    recording::SetImplPresent(false);
    EXPECT_TRUE(CommonTags().empty());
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

} // namespace
