#pragma once

// A JSON value as it stands in a batch line: object members keep their file order and their
// duplicates (an event may hold "tags" twice), and integers keep all 64 bits.

#include <cstdint>
#include <string>
#include <vector>

namespace vekinspect {

struct Member;

struct Value {
    enum class Type { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0.0;
    std::string text;
    // Object members in file order; array items with empty keys.
    std::vector<Member> members;

    bool IsString() const { return type == Type::String; }
    bool IsArray() const { return type == Type::Array; }
    bool IsObject() const { return type == Type::Object; }
    // An integer that fits a signed 64-bit value.
    bool IsInt64() const;
    std::int64_t AsInt64() const;
    // First member under key, or null.
    const Value* Find(const std::string& key) const;
};

struct Member {
    std::string key;
    Value value;
};

// "string", "integer", "array", ... for messages.
const char* TypeName(Value::Type type);

// Deepest nesting a line may have; deeper lines are refused rather than read.
constexpr std::size_t kMaxDepth = 64;

struct ParsedLine {
    bool ok = false;
    Value value;
    std::string error;
};

// Reads one line as exactly one JSON value.
ParsedLine ParseJsonLine(const std::string& line);

} // namespace vekinspect
