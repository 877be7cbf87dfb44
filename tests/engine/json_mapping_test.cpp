/*
 * Checks how event trees and strings come out as JSON in a saved batch. Each test builds
 * AnalyticsNode values, hands them to the engine, flushes, and only then reads the save folder,
 * because Flush is what waits for the events to be written. The parameterized tests take input and
 * expected text from case tables, and small helpers build the trees and let nlohmann-json confirm
 * the written lines. The app info test borrows rows of the string table by position, so the order
 * of that table matters.
 */
#include "engine_fixture.h"
#include "support/case_name.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>

namespace engine_test {
namespace {

AnalyticsNode Str(const std::string& value) { return AnalyticsNode(value); }
AnalyticsNode Int(std::int64_t value) { return AnalyticsNode(value); }

// A node whose children are all named, in the order given.
AnalyticsNode Members(const std::vector<std::pair<std::string, AnalyticsNode>>& members) {
    // One named child is enough to make a node an object. With an empty list the node stays
    // childless, and a childless node is written as an array.
    AnalyticsNode node;
    for (const auto& member : members) {
        node.append(member.first, member.second);
    }
    return node;
}

AnalyticsNode Items(const std::vector<AnalyticsNode>& items) {
    AnalyticsNode node;
    for (const AnalyticsNode& item : items) {
        node.append(item);
    }
    return node;
}

// The event lines of the one batch the save folder holds, as written.
std::vector<std::string> EventLines(const std::vector<Batch>& batches) {
    // ASSERT cannot be used in a function that returns a value, so a wrong count is only recorded
    // here. With no batch, the empty result makes the caller's own size check stop the test before
    // it reads lines[0].
    EXPECT_EQ(batches.size(), 1u);
    return batches.empty() ? std::vector<std::string>() : batches[0].lines;
}

// nlohmann-json keeps one member per key: a line it reads and writes back unchanged has no
// repeated key and is in compact form, so every JSON reader reads it alike.
void ExpectEveryReaderReadsItAlike(const std::string& line) {
    // ordered_json writes members in the order it read them. Plain json would sort the keys and so
    // fail a correct line such as {"z":"1","a":"2"}.
    EXPECT_EQ(nlohmann::ordered_json::parse(line).dump(), line);
}

struct TreeCase {
    const char* name;
    AnalyticsNode tree;
    std::string expected;
};

// GoogleTest finds this through the argument's type and prints the case name in place of the
// struct's bytes.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

std::vector<TreeCase> TreeCases() {
    std::vector<TreeCase> cases;
    cases.push_back({"string", Str("Print"), R"("Print")"});
    cases.push_back({"smallest_integer", Int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"});
    cases.push_back({"largest_integer", Int(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"});
    cases.push_back({"zero", Int(0), "0"});
    cases.push_back({"childless", AnalyticsNode(), "[]"});

    const AnalyticsNode array = Items({Str("a"), Int(-1), AnalyticsNode()});
    cases.push_back({"unnamed_children", array, R"(["a",-1,[]])"});
    cases.push_back({"array_items_are_never_merged", Items({Str("a"), Str("a")}), R"(["a","a"])"});
    cases.push_back({"named_children_in_append_order", Members({{"z", Str("1")}, {"a", Str("2")}, {"m", array}}),
                     R"({"z":"1","a":"2","m":["a",-1,[]]})"});

    // The one named child makes the node an object. Its unnamed children then count as repeats of
    // one key, so "third" replaces "first" but keeps the place ahead of k.
    AnalyticsNode mixed;
    mixed.append(Str("first"));
    mixed.append("k", Str("v"));
    mixed.append(Str("third"));
    cases.push_back({"unnamed_children_of_an_object_share_the_empty_key", mixed, R"({"":"third","k":"v"})"});

    AnalyticsNode emptyKey;
    emptyKey.append("", Str("named"));
    emptyKey.append(Str("unnamed"));
    cases.push_back({"empty_key_and_unnamed_child", emptyKey, R"({"":"unnamed"})"});

    cases.push_back({"repeated_key_holds_the_later_child_at_the_first_place",
                     Members({{"k", Str("1")}, {"x", Str("y")}, {"k", Int(2)}}), R"({"k":2,"x":"y"})"});
    // The values 1, 3 and 5 of a shrink to the last one, 5, which stands where a first appeared,
    // ahead of b and c.
    cases.push_back({"key_repeated_three_times",
                     Members({{"a", Int(1)}, {"b", Int(2)}, {"a", Int(3)}, {"c", Int(4)}, {"a", Int(5)}}),
                     R"({"a":5,"b":2,"c":4})"});
    // Both keys are written as U+FFFD, so they are one key.
    cases.push_back({"keys_that_differ_only_in_ill_formed_bytes",
                     Members({{"\xC0", Str("1")}, {"a", Str("2")}, {"\xFF", Str("3")}}),
                     "{\"\xEF\xBF\xBD\":\"3\",\"a\":\"2\"}"});
    // The later d replaces the earlier one whole; the two objects are not merged. Inside it k goes
    // from 3 to 5 and stays ahead of j.
    cases.push_back({"repeated_keys_inside_nested_objects",
                     Members({{"d", Members({{"k", Str("1")}, {"k", Str("2")}})},
                              {"d", Members({{"k", Str("3")}, {"j", Str("4")}, {"k", Str("5")}})}}),
                     R"({"d":{"k":"5","j":"4"}})"});

    // As the advanced search event is built: a first "tags" list, then the full one.
    cases.push_back({"two_tag_lists",
                     Members({{"action", Str("Search")},
                              {"tags", Items({Str("click")})},
                              {"tags", Items({Str("click"), Str("site:A")})},
                              {"data", Items({Members({{"column", Str("c")}})})},
                              {"timestamp", Int(7)}}),
                     R"({"action":"Search","tags":["click","site:A"],"data":[{"column":"c"}],"timestamp":7})"});

    // Objects this large find their repeated keys through a table rather than pairwise.
    AnalyticsNode manyRepeated;
    AnalyticsNode manyDistinct;
    std::string repeatedText = "{";
    std::string distinctText = "{";
    constexpr int kKeys = 40;
    for (int i = 0; i < kKeys; ++i) {
        manyRepeated.append("k" + std::to_string(i), Int(i));
        manyDistinct.append("k" + std::to_string(i), Int(i));
        distinctText += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(i);
    }
    // The second round names the keys in reverse, so a writer that used the order of the later
    // children would be caught: k39 gets 100 and k0 gets 139, yet k0 must still come first.
    for (int i = 0; i < kKeys; ++i) {
        manyRepeated.append("k" + std::to_string(kKeys - 1 - i), Int(100 + i));
    }
    for (int i = 0; i < kKeys; ++i) {
        // Key i was repeated in round 39 - i, so its final value is 100 + 39 - i.
        repeatedText += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(100 + kKeys - 1 - i);
    }
    cases.push_back({"many_children_with_repeated_keys", manyRepeated, repeatedText + "}"});
    cases.push_back({"many_children_without_repeats", manyDistinct, distinctText + "}"});

    const AnalyticsNode event = Members({{"action", Str("Print")},
                                         {"data", Members({{"selectedItem", Str("x")}})},
                                         {"tags", Items({Str("click"), Str("site:A")})},
                                         {"timestamp", Int(1700000000123)}});
    cases.push_back(
        {"event", event,
         R"({"action":"Print","data":{"selectedItem":"x"},"tags":["click","site:A"],"timestamp":1700000000123})"});

    // A value node's children are not part of its value.
    AnalyticsNode stringWithChildren(std::string("value"));
    stringWithChildren.append(Str("child"));
    cases.push_back({"string_node_with_children", stringWithChildren, R"("value")"});
    return cases;
}

class TreeMapping : public EngineTest, public ::testing::WithParamInterface<TreeCase> {};

// The tree is itself the event, so a lone string or integer makes up a whole line.
TEST_P(TreeMapping, BecomesItsJsonValue) {
    const TreeCase& c = GetParam();
    Submit(c.tree);
    impl_->Flush();
    const std::vector<std::string> lines = EventLines(Batches());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.expected);
    ExpectEveryReaderReadsItAlike(lines[0]);
}

INSTANTIATE_TEST_SUITE_P(Trees, TreeMapping, ::testing::ValuesIn(TreeCases()), vektest::CaseName());

using JsonMapping = EngineTest;

// A tree a million levels deep, objects and arrays in turn, made through the node's own
// interface: written (and freed) without running out of stack.
TEST_F(JsonMapping, DeepTreesAreWritten) {
    constexpr int kDepth = 1000000;
    // The tree holds more bytes than the engine keeps unwritten by default.
    SetEngineSetting("VEKANALYTICS_MAX_HELD_BYTES", "1073741824");
    // The limit, 2^30 bytes, is set before the restart so that the engine that takes the tree
    // starts with it.
    Restart();
    std::string expected;
    {
        // The block ends the life of level before the Flush, so the engine has to write from what
        // Submit gave it.
        AnalyticsNode level(std::string("leaf"));
        // The tree grows from the leaf outwards in a loop: round 0 gives {"k":"leaf"}, round 1
        // gives [{"k":"leaf"}].
        for (int i = 0; i < kDepth; ++i) {
            AnalyticsNode parent;
            if (i % 2 == 0) {
                parent.append("k", level);
            } else {
                parent.append(level);
            }
            level = std::move(parent);
        }
        Submit(level);
    }
    impl_->Flush();
    // The last round made the outermost level, so the opening brackets run from the highest i down
    // and the closing ones from 0 up.
    for (int i = kDepth - 1; i >= 0; --i) {
        expected += i % 2 == 0 ? "{\"k\":" : "[";
    }
    expected += "\"leaf\"";
    for (int i = 0; i < kDepth; ++i) {
        expected += i % 2 == 0 ? '}' : ']';
    }
    const std::vector<fs::path> files = Entries(folder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = ReadBytes(files[0]);
    // The events start after the header line. With no newline at all, npos + 1 wraps to 0 and the
    // whole file is compared, which fails.
    const std::size_t start = bytes.find('\n') + 1;
    ASSERT_EQ(bytes.substr(start), expected + "\n");
    // accept checks the grammar without building a value. The round trip used for the other trees
    // would not do here, since dump recurses once for each level.
    EXPECT_TRUE(nlohmann::json::accept(expected));
}

struct StringCase {
    const char* name;
    std::string input;
    std::string expected; // as Python's bytes.decode("utf-8", "replace") gives it, in UTF-8
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

std::string AllControlCharacters() {
    std::string text;
    // Adding single chars keeps the NUL, which a string literal would treat as its end.
    for (int c = 0; c < 0x20; ++c) {
        text += static_cast<char>(c);
    }
    return text + "\x7F";
}

const std::string kReplacement = "\xEF\xBF\xBD";

// A cut-off sequence that began well becomes one replacement, and a byte that cannot continue it
// is judged afresh. So E2 82 at the end gives one, while ED A0 80 gives three, because ED does not
// allow A0 after it. AppInfoStringsFollowTheStringRules picks rows 1, 3 and 15, so new rows belong
// at the end.
std::vector<StringCase> StringCases() {
    const std::string r = kReplacement;
    // Literals are split after a hex escape where the next letter is also a hex digit: "\x80b"
    // would be read as one escape. The row with NULs passes its length, 4, or the string would
    // stop after the first letter.
    return {
        {"plain", "Print job", "Print job"},
        {"quotes_and_backslashes", R"(say "hi" \ C:\path\)", R"(say "hi" \ C:\path\)"},
        {"control_characters", AllControlCharacters(), AllControlCharacters()},
        {"NUL_inside_and_at_the_end", std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
        {"valid_multi_byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF\xE2\x80\xA8\xED\x9F\xBF",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF\xE2\x80\xA8\xED\x9F\xBF"},
        {"lone_continuation_byte",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"overlong_two_byte", "\xC0\xAF", r + r},
        {"overlong_three_byte", "\xE0\x80\x80", r + r + r},
        {"overlong_four_byte", "\xF0\x8F\xBF\xBF", r + r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above_U_10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"never_a_lead_byte", "\xF5\x80\xFF\xFE", r + r + r + r},
        {"truncated_at_the_end", "x\xE2\x82", "x" + r},
        {"truncated_before_ASCII",
         "\xF0\x9F\x98"
         "A",
         r + "A"},
        {"truncated_before_a_lead_byte", "\xC2\xC2\xA9", r + "\xC2\xA9"},
        {"truncated_before_a_full_sequence", "\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
        {"bad_third_byte",
         "\xE1\x80"
         "A",
         r + "A"},
        {"bad_fourth_byte", "\xF1\x80\x80\xC0", r + r},
    };
}

class StringMapping : public EngineTest, public ::testing::WithParamInterface<StringCase> {};

// Keys and values follow the same rules.
TEST_P(StringMapping, KeepsValidUtf8AndReplacesIllFormedBytes) {
    const StringCase& c = GetParam();
    AnalyticsNode event;
    event.append(c.input, Str(c.input));
    Submit(event);
    impl_->Flush();

    const std::vector<Batch> batches = Batches();
    const std::vector<std::string> lines = EventLines(batches);
    ASSERT_EQ(lines.size(), 1u);
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // comparison.
    for (char byte : lines[0]) {
        EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << "raw control byte in " << lines[0];
    }
    const nlohmann::ordered_json& parsed = batches[0].events[0];
    // These two checks come before begin(), which has no member to give for an empty object.
    ASSERT_TRUE(parsed.is_object());
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed.begin().key(), c.expected);
    EXPECT_EQ(parsed.begin().value().get<std::string>(), c.expected);
    ExpectEveryReaderReadsItAlike(lines[0]);
}

INSTANTIATE_TEST_SUITE_P(Strings, StringMapping, ::testing::ValuesIn(StringCases()), vektest::CaseName());

TEST_F(JsonMapping, AppInfoStringsFollowTheStringRules) {
    const std::vector<StringCase> cases = StringCases();
    const StringCase& quotes = cases[1];
    const StringCase& nul = cases[3];
    // Row 15 is a four-byte sequence cut after three bytes and followed by a whole one, so only
    // the first part is replaced.
    const StringCase& truncated = cases[15];
    impl_->SetAppInfo(quotes.input, nul.input, truncated.input);
    // The app info is read from a batch header, so one event is submitted to have a batch written.
    Submit(Str("event"));
    impl_->Flush();

    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    // at() throws on a missing key, so a header without one of these members fails the test.
    const nlohmann::ordered_json& appInfo = batches[0].header.at("appInfo");
    EXPECT_EQ(appInfo.at("info1").get<std::string>(), quotes.expected);
    EXPECT_EQ(appInfo.at("info2").get<std::string>(), nul.expected);
    EXPECT_EQ(appInfo.at("info3").get<std::string>(), truncated.expected);
}

} // namespace
} // namespace engine_test
