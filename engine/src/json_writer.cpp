#include "json_writer.h"

#include <charconv>
#include <climits>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Walks text as UTF-8: ascii(byte) for each ASCII byte, wellFormed(start, length) for each
// well-formed longer sequence, illFormed() for each maximal subpart of an ill-formed one.
template <class Ascii, class WellFormed, class IllFormed>
void WalkUtf8(const std::string& text, Ascii ascii, WellFormed wellFormed, IllFormed illFormed) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ascii(lead);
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
            wellFormed(i, valid);
            i += valid;
        } else {
            // A maximal subpart: the lead byte and the continuation bytes that still fitted.
            illFormed();
            i += valid == 0 ? 1 : valid;
        }
    }
}

// Whether byte stands for itself in a JSON string: printable ASCII other than '"' and '\\'.
bool IsPlain(unsigned char byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

bool IsWellFormed(const std::string& text) {
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) {
        ++ascii;
    }
    if (ascii == text.size()) {
        return true;
    }
    bool wellFormed = true;
    WalkUtf8(
        text, [](unsigned char) {}, [](std::size_t, std::size_t) {}, [&wellFormed] { wellFormed = false; });
    return wellFormed;
}

// text as a reader gets it back: ill-formed sequences replaced, nothing escaped.
std::string AsRead(const std::string& text) {
    std::string out;
    WalkUtf8(
        text, [&out](unsigned char byte) { out += static_cast<char>(byte); },
        [&out, &text](std::size_t start, std::size_t length) { out.append(text, start, length); },
        [&out] { out += kReplacementCharacter; });
    return out;
}

} // namespace

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    // Most strings are plain ASCII: they go out in one piece.
    std::size_t plain = 0;
    while (plain < text.size() && IsPlain(static_cast<unsigned char>(text[plain]))) {
        ++plain;
    }
    if (plain == text.size()) {
        out += text;
        out += '"';
        return;
    }
    WalkUtf8(
        text, [&out](unsigned char byte) { AppendEscapedByte(out, byte); },
        [&out, &text](std::size_t start, std::size_t length) { out.append(text, start, length); },
        [&out] { out += kReplacementCharacter; });
    out += '"';
}

namespace {

// Objects up to this many children find repeated keys by comparing every pair; larger ones
// through a hash table, so that the work stays linear in the number of children.
constexpr unsigned int kPairwiseLimit = 16;

bool AnyNamed(const AnalyticsNode& node) {
    const unsigned int count = node.size();
    for (unsigned int i = 0; i < count; ++i) {
        if (node.isNamedAt(i)) {
            return true;
        }
    }
    return false;
}

// Appends to members, for an object of count children whose keys keyOf(i) gives, the index of
// the child to write at each member's place: one member per key, at the place of the key's
// first child, holding its last child. Returns false (and appends nothing) when no key
// repeats, so that the members are the children as they are.
template <class KeyOf>
bool CollectMembersBy(unsigned int count, KeyOf keyOf, std::vector<unsigned int>& members) {
    if (count <= kPairwiseLimit) {
        bool repeated = false;
        for (unsigned int i = 0; i < count && !repeated; ++i) {
            for (unsigned int j = i + 1; j < count && !repeated; ++j) {
                repeated = keyOf(i) == keyOf(j);
            }
        }
        if (!repeated) {
            return false;
        }
        for (unsigned int i = 0; i < count; ++i) {
            bool seen = false;
            for (unsigned int j = 0; j < i && !seen; ++j) {
                seen = keyOf(j) == keyOf(i);
            }
            if (seen) {
                continue;
            }
            unsigned int last = i;
            for (unsigned int j = i + 1; j < count; ++j) {
                if (keyOf(j) == keyOf(i)) {
                    last = j;
                }
            }
            members.push_back(last);
        }
        return true;
    }
    // The last child of each key; a key's entry becomes kWritten once its member is out.
    constexpr unsigned int kWritten = UINT_MAX;
    std::unordered_map<std::string_view, unsigned int> last;
    last.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        last[keyOf(i)] = i;
    }
    if (last.size() == count) {
        return false;
    }
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int& entry = last.find(keyOf(i))->second;
        if (entry != kWritten) {
            members.push_back(entry);
            entry = kWritten;
        }
    }
    return true;
}

bool CollectMembers(const AnalyticsNode& node, std::vector<unsigned int>& members) {
    const unsigned int count = node.size();
    bool wellFormed = true;
    for (unsigned int i = 0; i < count && wellFormed; ++i) {
        wellFormed = IsWellFormed(node.keyAt(i));
    }
    if (wellFormed) {
        return CollectMembersBy(
            count, [&node](unsigned int i) { return std::string_view(node.keyAt(i)); }, members);
    }
    // Keys that differ only in ill-formed bytes are written alike, so they are one key.
    std::vector<std::string> asRead;
    asRead.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        asRead.push_back(AsRead(node.keyAt(i)));
    }
    return CollectMembersBy(
        count, [&asRead](unsigned int i) { return std::string_view(asRead[i]); }, members);
}

// A node being written: which of its members comes next. Members either are the children in
// order (memberCount == 0 ... size) or are listed in a shared buffer from memberStart on.
struct Frame {
    const AnalyticsNode* node;
    bool object;
    bool listed;
    std::size_t memberStart;
    unsigned int memberCount;
    unsigned int next;
};

} // namespace

void AppendJson(std::string& out, const AnalyticsNode& root) {
    // An explicit stack instead of recursion: a tree of any depth is written.
    std::vector<Frame> stack;
    std::vector<unsigned int> members;
    const AnalyticsNode* pending = &root;
    for (;;) {
        if (pending != nullptr) {
            const AnalyticsNode& node = *pending;
            pending = nullptr;
            if (node.kind() == AnalyticsNode::Kind::String) {
                AppendJsonString(out, node.stringValue());
            } else if (node.kind() == AnalyticsNode::Kind::Integer) {
                char digits[24];
                const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, node.integerValue());
                out.append(digits, end.ptr);
            } else {
                Frame frame{&node, AnyNamed(node), false, members.size(), node.size(), 0};
                if (frame.object && CollectMembers(node, members)) {
                    frame.listed = true;
                    frame.memberCount = static_cast<unsigned int>(members.size() - frame.memberStart);
                }
                out += frame.object ? '{' : '[';
                stack.push_back(frame);
            }
        }
        if (stack.empty()) {
            return;
        }
        Frame& top = stack.back();
        if (top.next == top.memberCount) {
            out += top.object ? '}' : ']';
            members.resize(top.memberStart);
            stack.pop_back();
            continue;
        }
        if (top.next != 0) {
            out += ',';
        }
        const unsigned int child = top.listed ? members[top.memberStart + top.next] : top.next;
        ++top.next;
        if (top.object) {
            AppendJsonString(out, top.node->keyAt(child));
            out += ':';
        }
        pending = &top.node->childAt(child);
    }
}

} // namespace analytics_engine
