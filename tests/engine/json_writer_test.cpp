// The line writer on its own, where the whole batch file path would hide the place of a fault.
// Expected texts come from nlohmann-json or are spelled out, never from the writer.

#include "json_writer.h"
#include "support/case_name.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using analytics_engine::AppendJson;
using analytics_engine::AppendJsonLines;
using analytics_engine::AppendJsonString;

std::string JsonString(const std::string& text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

// A byte or sequence that the writer must notice, and how it is written.
struct SpecialCase {
    const char* name;
    std::string bytes;
    std::string written;
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

const std::string kReplacement = "\xEF\xBF\xBD";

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
    for (std::size_t length = c.bytes.size(); length <= 24; ++length) {
        for (std::size_t at = 0; at + c.bytes.size() <= length; ++at) {
            const std::string before(at, 'a');
            const std::string after(length - at - c.bytes.size(), 'z');
            SCOPED_TRACE("length " + std::to_string(length) + ", at " + std::to_string(at));
            ASSERT_EQ(JsonString(before + c.bytes + after), "\"" + before + c.written + after + "\"");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, SpecialAtEveryPlace, ::testing::ValuesIn(kSpecials), vektest::CaseName());

TEST(JsonWriterString, PlainTextOfEveryLengthIsCopiedWhole) {
    const std::string printable = "The quick brown fox: 0123456789 !#$%&'()*+,-./;<=>?@[]^_`{|}~ jumps";
    for (std::size_t length = 0; length <= printable.size(); ++length) {
        const std::string text = printable.substr(0, length);
        ASSERT_EQ(JsonString(text), "\"" + text + "\"");
    }
}

// Long strings, with bytes to escape and replace near both ends.
TEST(JsonWriterString, LongStringsAreWrittenWhole) {
    for (const std::size_t length : {4085u, 4086u, 4087u, 4096u, 4097u, 10000u}) {
        std::string text(length, 'p');
        text[0] = '"';
        text[length / 2] = '\n';
        text[length - 1] = '\\';
        std::string expected = nlohmann::json(text).dump();
        SCOPED_TRACE("length " + std::to_string(length));
        ASSERT_EQ(JsonString(text), expected);
        text[length - 1] = '\xC3';
        expected.replace(expected.size() - 3, 2, kReplacement);
        ASSERT_EQ(JsonString(text), expected);
    }
}

std::string Line(const AnalyticsNode& node) {
    std::string out;
    AppendJson(out, node);
    return out;
}

TEST(JsonWriterInteger, EveryDigitCountAndItsBoundsAreWritten) {
    std::vector<std::int64_t> values = {std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t power = 1;; power *= 10) {
        for (const std::int64_t value : {power - 1, power, power + 1}) {
            values.push_back(value);
            values.push_back(-value);
        }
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
    AnalyticsNode event;
    event.append("selectedItem\xFF", AnalyticsNode(std::int64_t{1}));
    event.append("selected", AnalyticsNode(std::int64_t{2}));
    event.append("selectedItem\xFE", AnalyticsNode(std::int64_t{3}));
    EXPECT_EQ(Line(event), "{\"selectedItem" + kReplacement + "\":3,\"selected\":2}");
}

nlohmann::ordered_json EventJson(int i) {
    const std::string action(static_cast<std::size_t>(i % 40), static_cast<char>('a' + i % 26));
    return {{"action", action + "\t" + std::to_string(i)},
            {"tags", {"click", "button", "site:" + std::to_string(i * 7919)}},
            {"timestamp", std::int64_t{1741944413042} + i}};
}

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
        if (i >= static_cast<int>(kFrom)) {
            expected += json.dump() + "\n";
        }
    }
    std::string out = "kept";
    AppendJsonLines(out, events, kFrom);
    ASSERT_GT(expected.size(), 8u * 4096u);
    EXPECT_EQ(out, "kept" + expected);
}

TEST(JsonWriterLines, NoneFromTheEndOn) {
    AnalyticsNode events;
    events.append(EventNode(EventJson(1)));
    std::string out = "kept";
    AppendJsonLines(out, events, 1);
    EXPECT_EQ(out, "kept");
}

} // namespace
