#include "engine_fixture.h"

#include <cstdint>
#include <limits>

namespace engine_test {
namespace {

// Rebuilds a line from the parser's events, in order, keeping duplicate keys (which a parsed
// object would merge), as compact JSON with strings written by the parser's own serialiser.
class TokenRecorder : public nlohmann::json_sax<nlohmann::json> {
public:
    std::string text;
    std::string error;

    bool null() override { return Scalar("null"); }
    bool boolean(bool value) override { return Scalar(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return Scalar(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Scalar(std::to_string(value)); }
    bool number_float(number_float_t, const string_t& raw) override { return Scalar("float:" + raw); }
    bool string(string_t& value) override { return Scalar(nlohmann::json(value).dump()); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open('{'); }
    bool key(string_t& value) override {
        if (!first_.back()) {
            text += ',';
        }
        first_.back() = false;
        text += nlohmann::json(value).dump() + ':';
        afterKey_ = true;
        return true;
    }
    bool end_object() override { return Close('}'); }
    bool start_array(std::size_t) override { return Open('['); }
    bool end_array() override { return Close(']'); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

private:
    void BeforeValue() {
        if (afterKey_) {
            afterKey_ = false;
        } else if (!first_.empty()) {
            if (!first_.back()) {
                text += ',';
            }
            first_.back() = false;
        }
    }
    bool Scalar(const std::string& value) {
        BeforeValue();
        text += value;
        return true;
    }
    bool Open(char bracket) {
        BeforeValue();
        text += bracket;
        first_.push_back(true);
        return true;
    }
    bool Close(char bracket) {
        text += bracket;
        first_.pop_back();
        return true;
    }
    std::vector<bool> first_;
    bool afterKey_ = false;
};

std::string Tokens(const std::string& line) {
    TokenRecorder recorder;
    const bool ok = nlohmann::json::sax_parse(line, &recorder);
    EXPECT_TRUE(ok) << recorder.error << " in line: " << line;
    return recorder.text;
}

AnalyticsNode Str(const std::string& value) { return AnalyticsNode(value); }
AnalyticsNode Int(std::int64_t value) { return AnalyticsNode(value); }

struct TreeCase {
    const char* name;
    AnalyticsNode tree;
    std::string expected;
};

std::vector<TreeCase> TreeCases() {
    std::vector<TreeCase> cases;
    cases.push_back({"string", Str("Print"), R"("Print")"});
    cases.push_back({"smallest integer", Int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"});
    cases.push_back({"largest integer", Int(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"});
    cases.push_back({"zero", Int(0), "0"});
    cases.push_back({"childless", AnalyticsNode(), "[]"});

    AnalyticsNode array;
    array.append(Str("a"));
    array.append(Int(-1));
    array.append(AnalyticsNode());
    cases.push_back({"unnamed children", array, R"(["a",-1,[]])"});

    AnalyticsNode object;
    object.append("z", Str("1"));
    object.append("a", Str("2"));
    object.append("m", array);
    cases.push_back({"named children in append order", object, R"({"z":"1","a":"2","m":["a",-1,[]]})"});

    AnalyticsNode mixed;
    mixed.append(Str("first"));
    mixed.append("k", Str("v"));
    mixed.append(Str("third"));
    cases.push_back({"unnamed children of an object", mixed, R"({"":"first","k":"v","":"third"})"});

    AnalyticsNode duplicates;
    duplicates.append("k", Str("1"));
    duplicates.append("k", Int(2));
    duplicates.append("", Str("empty key"));
    cases.push_back({"duplicate keys", duplicates, R"({"k":"1","k":2,"":"empty key"})"});

    AnalyticsNode tags;
    tags.append(Str("click"));
    tags.append(Str("site:A"));
    AnalyticsNode data;
    data.append("selectedItem", Str("x"));
    AnalyticsNode event;
    event.append("action", Str("Print"));
    event.append("data", data);
    event.append("tags", tags);
    event.append("timestamp", Int(1700000000123));
    cases.push_back({"event", event,
                     R"({"action":"Print","data":{"selectedItem":"x"},"tags":["click","site:A"],"timestamp":1700000000123})"});

    // A value node's children are not part of its value.
    AnalyticsNode stringWithChildren(std::string("value"));
    stringWithChildren.append(Str("child"));
    cases.push_back({"string node with children", stringWithChildren, R"("value")"});
    return cases;
}

using JsonMapping = EngineTest;

TEST_F(JsonMapping, TreesBecomeJsonValues) {
    const std::vector<TreeCase> cases = TreeCases();
    for (const TreeCase& c : cases) {
        Submit(c.tree);
    }
    impl_->Flush();
    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Tokens(batches[0].lines[i]), cases[i].expected) << cases[i].name;
    }
}

struct StringCase {
    const char* name;
    std::string input;
    std::string expected; // as Python's bytes.decode("utf-8", "replace") gives it, in UTF-8
};

std::string AllControlCharacters() {
    std::string text;
    for (int c = 0; c < 0x20; ++c) {
        text += static_cast<char>(c);
    }
    return text + "\x7F";
}

const std::string kReplacement = "\xEF\xBF\xBD";

std::vector<StringCase> StringCases() {
    const std::string r = kReplacement;
    return {
        {"plain", "Print job", "Print job"},
        {"quotes and backslashes", R"(say "hi" \ C:\path\)", R"(say "hi" \ C:\path\)"},
        {"control characters", AllControlCharacters(), AllControlCharacters()},
        {"NUL inside and at the end", std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
        {"valid multi-byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF\xE2\x80\xA8\xED\x9F\xBF",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF\xE2\x80\xA8\xED\x9F\xBF"},
        {"lone continuation byte", "a\x80" "b", "a" + r + "b"},
        {"overlong two-byte", "\xC0\xAF", r + r},
        {"overlong three-byte", "\xE0\x80\x80", r + r + r},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", r + r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"never a lead byte", "\xF5\x80\xFF\xFE", r + r + r + r},
        {"truncated at the end", "x\xE2\x82", "x" + r},
        {"truncated before ASCII", "\xF0\x9F\x98" "A", r + "A"},
        {"truncated before a lead byte", "\xC2\xC2\xA9", r + "\xC2\xA9"},
        {"truncated before a full sequence", "\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
        {"bad third byte", "\xE1\x80" "A", r + "A"},
        {"bad fourth byte", "\xF1\x80\x80\xC0", r + r},
    };
}

TEST_F(JsonMapping, StringsKeepValidUtf8AndReplaceIllFormedBytes) {
    const std::vector<StringCase> cases = StringCases();
    for (const StringCase& c : cases) {
        AnalyticsNode event;
        event.append(c.input, Str(c.input));
        Submit(event);
    }
    impl_->SetAppInfo(cases[1].input, cases[3].input, cases[15].input);
    impl_->Flush();

    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    const Batch& batch = batches[0];
    ASSERT_EQ(batch.events.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string& line = batch.lines[i];
        for (char byte : line) {
            EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << cases[i].name << ": raw control byte in " << line;
        }
        ASSERT_TRUE(batch.events[i].is_object()) << cases[i].name;
        ASSERT_EQ(batch.events[i].size(), 1u) << cases[i].name;
        const auto member = batch.events[i].begin();
        EXPECT_EQ(member.key(), cases[i].expected) << cases[i].name << " (key)";
        EXPECT_EQ(member.value().get<std::string>(), cases[i].expected) << cases[i].name << " (value)";
    }
    const nlohmann::ordered_json& appInfo = batch.header.at("appInfo");
    EXPECT_EQ(appInfo.at("info1").get<std::string>(), cases[1].expected);
    EXPECT_EQ(appInfo.at("info2").get<std::string>(), cases[3].expected);
    EXPECT_EQ(appInfo.at("info3").get<std::string>(), cases[15].expected);
}

} // namespace
} // namespace engine_test
