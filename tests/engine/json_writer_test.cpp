// The line writer on its own, where the whole batch file path would hide the place of a fault;
// then event trees through the whole engine, as their batch file holds them. Expected texts come
// from nlohmann-json or are spelled out, never from the writer.

#include "json_writer.h"

#include "engine_fixture.h"
#include "support/case_name.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using analytics_engine::AppendJson;
using analytics_engine::AppendJsonLines;
using analytics_engine::AppendJsonString;

// Starting from an empty string makes the result exactly what the writer adds, its surrounding
// quotes included.
std::string JsonString(const std::string& text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

// A byte or sequence that the writer must notice, and how it is written.
struct SpecialCase {
    // The written text leaves out the quotes around the string; the test adds them together with
    // the filler.
    const char* name;
    std::string bytes;
    std::string written;
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

// This has to stay above kSpecials, which copies it while globals are initialized: within one
// source file that happens in order of definition.
const std::string kReplacement = "\xEF\xBF\xBD";

// The rows sit on both sides of the escaping limit: 0x1F is escaped, while space (0x20) and 0x7F
// are copied. The NUL row uses the count constructor, because a literal would end at the NUL and
// give no bytes.
const SpecialCase kSpecials[] = {
    {"quote", "\"", "\\\""},
    {"backslash", "\\", "\\\\"},
    {"NUL", std::string(1, '\0'), "\\u0000"},
    {"unit_separator", "\x1F", "\\u001f"},
    {"newline", "\n", "\\n"},
    {"delete_stands_for_itself", "\x7F", "\x7F"},
    {"space_stands_for_itself", " ", " "},
    {"two_byte_sequence", "\xC3\xA9", "\xC3\xA9"},
    {"four_byte_sequence", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"lone_continuation_byte", "\x80", kReplacement},
    {"never_a_lead_byte", "\xFF", kReplacement},
    {"sequence_cut_short", "\xE2\x82", kReplacement},
};

class SpecialAtEveryPlace : public ::testing::TestWithParam<SpecialCase> {};

// Plain filler of every length up to 24 bytes, with the special bytes at every place: first,
// inside and last.
TEST_P(SpecialAtEveryPlace, IsWrittenThereAndNothingElseChanges) {
    const SpecialCase& c = GetParam();
    // The shortest string is the special bytes alone. A special of s bytes has length - s + 1
    // places, so a one-byte special is tried in 1 + 2 + ... + 24 = 300 strings.
    for (std::size_t length = c.bytes.size(); length <= 24; ++length) {
        for (std::size_t at = 0; at + c.bytes.size() <= length; ++at) {
            // Different letters before and after show up a copy that takes bytes from the wrong
            // side. Neither letter can continue a UTF-8 sequence, so a special that is cut short
            // stays cut short.
            const std::string before(at, 'a');
            const std::string after(length - at - c.bytes.size(), 'z');
            // The inner loop makes very many strings, so a failure has to name its length and
            // place to be found again.
            SCOPED_TRACE("length " + std::to_string(length) + ", at " + std::to_string(at));
            ASSERT_EQ(JsonString(before + c.bytes + after), "\"" + before + c.written + after + "\"");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, SpecialAtEveryPlace, ::testing::ValuesIn(kSpecials), vektest::CaseName());

TEST(JsonWriterString, PlainTextOfEveryLengthIsCopiedWhole) {
    // The quote and the backslash are left out on purpose of the check: they would be escaped, and
    // the expected text here is the input itself between quotes. Length 0 checks that an empty
    // string still gets both quotes.
    const std::string printable = "The quick brown fox: 0123456789 !#$%&'()*+,-./;<=>?@[]^_`{|}~ jumps";
    for (std::size_t length = 0; length <= printable.size(); ++length) {
        const std::string text = printable.substr(0, length);
        ASSERT_EQ(JsonString(text), "\"" + text + "\"");
    }
}

// Long strings, with bytes to escape and replace near both ends.
TEST(JsonWriterString, LongStringsAreWrittenWhole) {
    // The three escaped bytes each grow to two characters, and two quotes are added, so 4085 bytes
    // come out as 4090 and 10000 as 10005.
    for (const std::size_t length : {4085u, 4086u, 4087u, 4096u, 4097u, 10000u}) {
        std::string text(length, 'p');
        text[0] = '"';
        text[length / 2] = '\n';
        text[length - 1] = '\\';
        std::string expected = nlohmann::json(text).dump();
        SCOPED_TRACE("length " + std::to_string(length));
        ASSERT_EQ(JsonString(text), expected);
        // 0xC3 opens a two-byte sequence, so as the last byte it is incomplete and must be
        // replaced.
        text[length - 1] = '\xC3';
        // nlohmann-json's dump throws on ill-formed UTF-8 by default, so the expected text is
        // patched instead. It ends in an escaped backslash and the closing quote, three
        // characters; the first two give way to U+FFFD and the quote stays.
        expected.replace(expected.size() - 3, 2, kReplacement);
        ASSERT_EQ(JsonString(text), expected);
    }
}

// AppendJson writes one value with no newline after it; the line ends come from AppendJsonLines.
std::string Line(const AnalyticsNode& node) {
    std::string out;
    AppendJson(out, node);
    return out;
}

TEST(JsonWriterInteger, EveryDigitCountAndItsBoundsAreWritten) {
    // The smallest value has to be listed by itself, because it has no positive counterpart that
    // the loop could negate.
    std::vector<std::int64_t> values = {std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()};
    // Each power of ten is tried with its neighbours and their negatives, which crosses every
    // change in the number of digits: 1000 gives 999, 1000, 1001, -999, -1000 and -1001.
    for (std::int64_t power = 1;; power *= 10) {
        for (const std::int64_t value : {power - 1, power, power + 1}) {
            values.push_back(value);
            values.push_back(-value);
        }
        // The test comes before the multiplication because signed overflow is undefined. At 10^18
        // the power exceeds the maximum divided by 10, about 9.2 * 10^17, so 10^19 is never
        // computed.
        if (power > std::numeric_limits<std::int64_t>::max() / 10) {
            break;
        }
    }
    for (const std::int64_t value : values) {
        ASSERT_EQ(Line(AnalyticsNode(value)), std::to_string(value));
    }
}

// Long keys whose only difference, an ill-formed byte, is near the end: they are one key as
// read, so they are written once.
TEST(JsonWriterKeys, LongKeysDifferingOnlyInIllFormedBytesAtTheEndAreOneKey) {
    // The value 3 takes the place of 1 at the front. The key "selected" is only a prefix of the
    // others and must stay a member of its own.
    AnalyticsNode event;
    event.append("selectedItem\xFF", AnalyticsNode(std::int64_t{1}));
    event.append("selected", AnalyticsNode(std::int64_t{2}));
    event.append("selectedItem\xFE", AnalyticsNode(std::int64_t{3}));
    EXPECT_EQ(Line(event), "{\"selectedItem" + kReplacement + "\":3,\"selected\":2}");
}

nlohmann::ordered_json EventJson(int i) {
    // Lengths from 0 to 39 and changing letters make lines of many sizes. For i = 17 the action is
    // 17 times "r", a tab and "17"; for i = 40 it is just the tab and "40". The tab puts an escape
    // into every line.
    const std::string action(static_cast<std::size_t>(i % 40), static_cast<char>('a' + i % 26));
    return {{"action", action + "\t" + std::to_string(i)},
            {"tags", {"click", "button", "site:" + std::to_string(i * 7919)}},
            {"timestamp", std::int64_t{1741944413042} + i}};
}

// The fields are added in the order EventJson gives them, since the expected line is that JSON's
// dump. A field added there must be added here at the same place.
AnalyticsNode EventNode(const nlohmann::ordered_json& json) {
    AnalyticsNode event;
    event.append("action", AnalyticsNode(json["action"].get<std::string>()));
    AnalyticsNode tags;
    for (const auto& tag : json["tags"]) {
        tags.append(AnalyticsNode(tag.get<std::string>()));
    }
    event.append("tags", tags);
    event.append("timestamp", AnalyticsNode(json["timestamp"].get<std::int64_t>()));
    return event;
}

// Many lines in one batch; each is as nlohmann-json writes it.
TEST(JsonWriterLines, LinesFromTheFirstOneAskedForEachEnded) {
    constexpr int kEvents = 600;
    constexpr unsigned int kFrom = 17;
    AnalyticsNode events;
    std::string expected;
    for (int i = 0; i < kEvents; ++i) {
        const nlohmann::ordered_json json = EventJson(i);
        events.append(EventNode(json));
        // The start index is included: events 17 to 599 are expected, which is 583 lines.
        if (i >= static_cast<int>(kFrom)) {
            expected += json.dump() + "\n";
        }
    }
    // Text already in the buffer must survive, since the writer adds to it and does not start it
    // anew.
    std::string out = "kept";
    AppendJsonLines(out, events, kFrom);
    // This checks the test's own input: the expected lines must pass 32768 bytes, or the test
    // would no longer cover a large output.
    ASSERT_GT(expected.size(), 8u * 4096u);
    EXPECT_EQ(out, "kept" + expected);
}

// A start index equal to the number of events is allowed and adds nothing, not even a newline.
TEST(JsonWriterLines, NoneFromTheEndOn) {
    AnalyticsNode events;
    events.append(EventNode(EventJson(1)));
    std::string out = "kept";
    AppendJsonLines(out, events, 1);
    EXPECT_EQ(out, "kept");
}

} // namespace

namespace engine_test {
namespace {

AnalyticsNode Str(const std::string& value) { return AnalyticsNode(value); }
AnalyticsNode Int(std::int64_t value) { return AnalyticsNode(value); }

// A node whose children are all named, in the order given.
AnalyticsNode Members(const std::vector<std::pair<std::string, AnalyticsNode>>& members) {
    // The node starts childless and becomes an object with its first named child, so an empty list
    // gives a node that is written as [].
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
    // A wrong count is recorded but does not end the test, as ASSERT needs a function returning
    // void. The empty result covers the case of no batch, where batches[0] would be out of range.
    EXPECT_EQ(batches.size(), 1u);
    return batches.empty() ? std::vector<std::string>() : batches[0].lines;
}

// nlohmann-json keeps one member per key: a line it reads and writes back unchanged has no
// repeated key and is in compact form, so every JSON reader reads it alike.
void ExpectEveryReaderReadsItAlike(const std::string& line) {
    // Only ordered_json fits here, as it keeps the order in which the keys were read. A repeated
    // key would be parsed into one member, so the dump would be shorter than the line.
    EXPECT_EQ(nlohmann::ordered_json::parse(line).dump(), line);
}

struct TreeCase {
    const char* name;
    AnalyticsNode tree;
    std::string expected;
};

// GoogleTest uses this when it describes a parameter, so a failing case shows its name and not the
// bytes of the struct.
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

    // One named child turns the node into an object, where the unnamed children share a key.
    // "third" therefore overwrites "first" in its place before k.
    AnalyticsNode mixed;
    mixed.append(Str("first"));
    mixed.append("k", Str("v"));
    mixed.append(Str("third"));
    cases.push_back({"unnamed_children_of_an_object_share_the_empty_key", mixed, R"({"":"third","k":"v"})"});

    AnalyticsNode emptyKey;
    emptyKey.append("", Str("named"));
    emptyKey.append(Str("unnamed"));
    cases.push_back({"empty_key_and_unnamed_child", emptyKey, R"({"":"unnamed"})"});

    // Position and value come from different children: k stays where it first stood, ahead of x,
    // but takes the later value, 2, although the first was a string.
    cases.push_back({"repeated_key_holds_the_later_child_at_the_first_place",
                     Members({{"k", Str("1")}, {"x", Str("y")}, {"k", Int(2)}}), R"({"k":2,"x":"y"})"});
    cases.push_back({"key_repeated_three_times",
                     Members({{"a", Int(1)}, {"b", Int(2)}, {"a", Int(3)}, {"c", Int(4)}, {"a", Int(5)}}),
                     R"({"a":5,"b":2,"c":4})"});
    // Both keys are written as U+FFFD, so they are one key.
    cases.push_back({"keys_that_differ_only_in_ill_formed_bytes",
                     Members({{"\xC0", Str("1")}, {"a", Str("2")}, {"\xFF", Str("3")}}),
                     "{\"\xEF\xBF\xBD\":\"3\",\"a\":\"2\"}"});
    // The whole first d is dropped and not merged with the second. In the second, k ends as 5 and
    // keeps its place before j.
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
    // Every key is repeated once, in reverse order, so the order of first appearance and that of
    // last appearance differ. k39 becomes 100 and k0 becomes 139.
    for (int i = 0; i < kKeys; ++i) {
        manyRepeated.append("k" + std::to_string(kKeys - 1 - i), Int(100 + i));
    }
    // The expected text counts up from k0, the order of first appearance, with values falling from
    // 139 to 100.
    for (int i = 0; i < kKeys; ++i) {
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

// What is compared is the raw line of the file, so spacing, key order and escapes count as well as
// the values.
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
    // The restart follows the setting so that the engine taking this tree starts with the raised
    // limit of 2^30 bytes.
    Restart();
    std::string expected;
    {
        AnalyticsNode level(std::string("leaf"));
        // Looping from the leaf outwards spares the test itself any recursion. Even rounds wrap
        // the tree in an object and odd ones in an array, so the outermost level, round 999999, is
        // an array.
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
    // Opening brackets are spelled from the outside in, so i counts down; the closing ones below
    // go from the inside out. For a depth of 2 the text would be [{"k":"leaf"}].
    for (int i = kDepth - 1; i >= 0; --i) {
        expected += i % 2 == 0 ? "{\"k\":" : "[";
    }
    expected += "\"leaf\"";
    for (int i = 0; i < kDepth; ++i) {
        expected += i % 2 == 0 ? '}' : ']';
    }
    // The file is read as raw bytes and compared as text, because writing a parsed tree this deep
    // back with dump would recurse a million levels.
    const std::vector<fs::path> files = Entries(folder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = ReadBytes(files[0]);
    // This skips the header line. If there is no newline, npos + 1 is 0, so the comparison below
    // covers the whole file and fails.
    const std::size_t start = bytes.find('\n') + 1;
    ASSERT_EQ(bytes.substr(start), expected + "\n");
    EXPECT_TRUE(nlohmann::json::accept(expected));
}

struct StringCase {
    const char* name;
    std::string input;
    std::string expected; // as Python's bytes.decode("utf-8", "replace") gives it, in UTF-8
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

// The result is 33 bytes: 0x00 to 0x1F and then 0x7F. It starts with a NUL, so its length has to
// travel with it in a std::string.
std::string AllControlCharacters() {
    std::string text;
    for (int c = 0; c < 0x20; ++c) {
        text += static_cast<char>(c);
    }
    return text + "\x7F";
}

// Inside engine_test this hides the constant of the same name in the file's first unnamed
// namespace.
const std::string kReplacement = "\xEF\xBF\xBD";

// One replacement stands for the longest start of a valid sequence. F1 80 80 C0 gives two: the
// first three bytes are such a start, and C0 can never lead. F4 90 80 80 gives four, since F4
// allows no 90 after it and each byte left over stands alone. The app info test uses rows 1, 3 and
// 15, so inserting a row before them changes what it checks.
std::vector<StringCase> StringCases() {
    const std::string r = kReplacement;
    // Some literals are split because a hex escape takes in every hex digit that follows, and "b"
    // and "A" are hex digits.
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
    // The same bytes serve as key and value, so one event checks both, and a difference between
    // the two shows in the comparisons below.
    event.append(c.input, Str(c.input));
    Submit(event);
    impl_->Flush();

    const std::vector<Batch> batches = Batches();
    const std::vector<std::string> lines = EventLines(batches);
    ASSERT_EQ(lines.size(), 1u);
    // Parsing the line would hide how it was written, so the bytes are checked first. Without the
    // cast, bytes from 0x80 up could count as negative and fail.
    for (char byte : lines[0]) {
        EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << "raw control byte in " << lines[0];
    }
    // lines has one entry, and EventLines gives none without a batch, so batches[0] exists here.
    const nlohmann::ordered_json& parsed = batches[0].events[0];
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
    const StringCase& truncated = cases[15];
    // The three strings are a text with quotes and backslashes, one with NULs, and one with a
    // sequence cut short before a whole one. They are set before the event is submitted so that
    // its batch header carries them.
    impl_->SetAppInfo(quotes.input, nul.input, truncated.input);
    Submit(Str("event"));
    impl_->Flush();

    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    // A missing member makes at() throw, which GoogleTest reports as a failure of this test.
    const nlohmann::ordered_json& appInfo = batches[0].header.at("appInfo");
    EXPECT_EQ(appInfo.at("info1").get<std::string>(), quotes.expected);
    EXPECT_EQ(appInfo.at("info2").get<std::string>(), nul.expected);
    EXPECT_EQ(appInfo.at("info3").get<std::string>(), truncated.expected);
}

} // namespace
} // namespace engine_test
