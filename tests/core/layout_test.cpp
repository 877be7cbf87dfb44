// The layout operations, compiled into this program from the library's sources: values, string
// arrays and maps, and the common tags as "key:value" tags.

#include "case_name.h"
#include "core/event.h"
#include "fresh_recording.h"
#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace VekAnalytics::detail;
using eventtext::Text;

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

} // namespace
