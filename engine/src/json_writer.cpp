#include "json_writer.h"

#include <cstddef>

namespace analytics_engine {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence that starts with lead, and the range its second byte
// must fall in; 0 for a byte that cannot start a sequence.
struct SequenceShape {
    std::size_t length;
    unsigned char secondLow;
    unsigned char secondHigh;
};

SequenceShape ShapeOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F}; // no surrogates
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F}; // nothing above U+10FFFF
    return {0, 0, 0};
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
    switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (byte < 0x20) {
        out += "\\u00";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0x0F];
    } else {
        out += static_cast<char>(byte);
    }
}

} // namespace

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            AppendEscapedByte(out, lead);
            ++i;
            continue;
        }
        const SequenceShape shape = ShapeOf(lead);
        // How many bytes from i belong to a well-formed prefix of a sequence.
        std::size_t valid = shape.length == 0 ? 0 : 1;
        while (valid > 0 && valid < shape.length && i + valid < size) {
            const unsigned char next = static_cast<unsigned char>(text[i + valid]);
            const unsigned char low = valid == 1 ? shape.secondLow : 0x80;
            const unsigned char high = valid == 1 ? shape.secondHigh : 0xBF;
            if (next < low || next > high) {
                break;
            }
            ++valid;
        }
        if (valid != 0 && valid == shape.length) {
            out.append(text, i, valid);
            i += valid;
        } else {
            // A maximal subpart: the lead byte and the continuation bytes that still fitted.
            out += kReplacementCharacter;
            i += valid == 0 ? 1 : valid;
        }
    }
    out += '"';
}

void AppendJson(std::string& out, const AnalyticsNode& node) {
    switch (node.kind()) {
    case AnalyticsNode::Kind::String:
        AppendJsonString(out, node.stringValue());
        return;
    case AnalyticsNode::Kind::Integer:
        out += std::to_string(node.integerValue());
        return;
    case AnalyticsNode::Kind::Empty:
        break;
    }
    const unsigned int count = node.size();
    bool anyNamed = false;
    for (unsigned int i = 0; i < count && !anyNamed; ++i) {
        anyNamed = node.isNamedAt(i);
    }
    out += anyNamed ? '{' : '[';
    for (unsigned int i = 0; i < count; ++i) {
        if (i != 0) {
            out += ',';
        }
        if (anyNamed) {
            AppendJsonString(out, node.keyAt(i));
            out += ':';
        }
        AppendJson(out, node.childAt(i));
    }
    out += anyNamed ? '}' : ']';
}

} // namespace analytics_engine
