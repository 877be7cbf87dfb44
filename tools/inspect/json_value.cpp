/*
 * Parses one JSON line into a Value tree that keeps member order and repeated keys. ParseJsonLine
 * runs nlohmann's SAX parser over a TreeBuilder, whose callbacks attach values to the innermost
 * open container and stop the parse by returning false. The finished root is then moved into the
 * result, or the builder's error text is taken instead.
 */
#include "json_value.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <utility>

namespace vekinspect {

bool Value::IsInt64() const {
    // The parser reports non-negative integers as unsigned, so a plain 5 arrives as Unsigned and
    // needs the range test; 9223372036854775808 is the first value to fail it.
    return type == Type::Integer ||
           (type == Type::Unsigned &&
            unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

std::int64_t Value::AsInt64() const {
    // Meaningful only after IsInt64 has returned true: a larger unsigned value would not keep its
    // value in the cast.
    return type == Type::Integer ? integer : static_cast<std::int64_t>(unsignedInteger);
}

const Value* Value::Find(const std::string& key) const {
    // With a repeated key the first member wins; later ones are reached only by walking members.
    // The pointer returned lasts only as long as members is left unchanged.
    for (const Member& member : members) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

const char* TypeName(Value::Type type) {
    switch (type) {
    case Value::Type::Null: return "null";
    case Value::Type::Boolean: return "boolean";
    case Value::Type::Integer:
    case Value::Type::Unsigned: return "integer";
    case Value::Type::Float: return "fractional number";
    case Value::Type::String: return "string";
    case Value::Type::Array: return "array";
    case Value::Type::Object: return "object";
    }
    return "value";
}

namespace {

// Builds a Value from nlohmann's SAX events: its DOM would merge duplicate keys.
class TreeBuilder {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // Add returns the address of a stored value and never null, so the scalar callbacks let the
    // parse go on.
    bool null() { return Add(Value{}) != nullptr; }
    bool boolean(bool b) {
        Value v;
        v.type = Value::Type::Boolean;
        v.boolean = b;
        return Add(std::move(v)) != nullptr;
    }
    bool number_integer(number_integer_t n) {
        Value v;
        v.type = Value::Type::Integer;
        v.integer = n;
        return Add(std::move(v)) != nullptr;
    }
    bool number_unsigned(number_unsigned_t n) {
        Value v;
        v.type = Value::Type::Unsigned;
        v.unsignedInteger = n;
        return Add(std::move(v)) != nullptr;
    }
    bool number_float(number_float_t n, const string_t&) {
        Value v;
        v.type = Value::Type::Float;
        v.real = n;
        return Add(std::move(v)) != nullptr;
    }
    bool string(string_t& s) {
        Value v;
        v.type = Value::Type::String;
        v.text = std::move(s);
        return Add(std::move(v)) != nullptr;
    }
    bool binary(binary_t&) {
        error_ = "binary value";
        return false;
    }
    bool start_object(std::size_t) { return Open(Value::Type::Object); }
    bool key(string_t& k) {
        // Held until the member's value arrives. One slot is enough for nested objects, because
        // Add copies the key into the member when a container opens, before any inner key replaces
        // it.
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(Value::Type::Array); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception& ex) {
        error_ = ex.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " prefix.
        const std::size_t end = error_.find("] ");
        // rfind from position 0 matches only at the start, so the text is cut only when it really
        // begins with that prefix.
        if (error_.rfind("[json.exception", 0) == 0 && end != std::string::npos) {
            error_.erase(0, end + 2);
        }
        return false;
    }

    Value& Root() { return root_; }
    const std::string& Error() const { return error_; }

private:
    Value* Add(Value value) {
        // Nothing is open only for the outermost value, which becomes the root.
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Value* parent = open_.back();
        parent->members.push_back(Member{parent->IsObject() ? key_ : std::string(), std::move(value)});
        return &parent->members.back().value;
    }
    bool Open(Value::Type type) {
        // Counts containers already open: the 64th opens with 63 on the stack, the 65th is
        // refused. Scalars inside the 64th are still accepted.
        if (open_.size() >= kMaxDepth) {
            error_ = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        Value value;
        value.type = type;
        // Safe to keep: a parent's members do not grow while one of its children is open.
        open_.push_back(Add(std::move(value)));
        return true;
    }
    bool Close() {
        // The parser sends an end only for a container it has started, so the stack is not empty
        // here.
        open_.pop_back();
        return true;
    }

    Value root_;
    // The path from the root to the innermost open container. The pointers lead into root_, so the
    // builder must stay in place while parsing.
    std::vector<Value*> open_;
    std::string key_;
    std::string error_;
};

} // namespace

ParsedLine ParseJsonLine(const std::string& line) {
    TreeBuilder builder;
    ParsedLine result;
    // sax_parse is strict by default, so further text after the first value fails the line.
    result.ok = nlohmann::json::sax_parse(line, &builder);
    if (result.ok) {
        result.value = std::move(builder.Root());
    } else {
        // On failure the partly built tree stays behind in the builder and value remains Null.
        result.error = builder.Error().empty() ? "not a JSON value" : builder.Error();
    }
    return result;
}

} // namespace vekinspect
