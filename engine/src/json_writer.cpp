#include "json_writer.h"

#include "node_access.h"

#include "vekshared/hex_digits.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace analytics_engine {

namespace {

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

// How many bytes of data from i, where a sequence of more than one byte starts, belong to a
// well-formed prefix of it: its length when the whole sequence is well-formed, else the maximal
// subpart to replace (0 for a byte that cannot start a sequence).
std::size_t ValidPrefix(const char* data, std::size_t i, std::size_t size, const SequenceShape& shape) {
    std::size_t valid = shape.length == 0 ? 0 : 1;
    while (valid > 0 && valid < shape.length && i + valid < size) {
        const unsigned char next = static_cast<unsigned char>(data[i + valid]);
        const unsigned char low = valid == 1 ? shape.secondLow : 0x80;
        const unsigned char high = valid == 1 ? shape.secondHigh : 0xBF;
        if (next < low || next > high) {
            break;
        }
        ++valid;
    }
    return valid;
}

// Walks text as UTF-8: ascii(start, end) for each maximal run of ASCII bytes, wellFormed(start,
// length) for each well-formed longer sequence, illFormed() for each maximal subpart of an
// ill-formed one.
template <class Ascii, class WellFormed, class IllFormed>
void WalkUtf8(const std::string& text, Ascii ascii, WellFormed wellFormed, IllFormed illFormed) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = i;
        while (i < size && static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        }
        if (i != run) {
            ascii(run, i);
            continue;
        }
        const SequenceShape shape = ShapeOf(static_cast<unsigned char>(text[i]));
        const std::size_t valid = ValidPrefix(text.data(), i, size, shape);
        if (valid != 0 && valid == shape.length) {
            wellFormed(i, valid);
            i += valid;
        } else {
            illFormed();
            i += valid == 0 ? 1 : valid;
        }
    }
}

bool IsWellFormed(const std::string& text) {
    bool wellFormed = true;
    WalkUtf8(
        text, [](std::size_t, std::size_t) {}, [](std::size_t, std::size_t) {}, [&wellFormed] { wellFormed = false; });
    return wellFormed;
}

// text as a reader gets it back: ill-formed sequences replaced, nothing escaped.
std::string AsRead(const std::string& text) {
    std::string out;
    WalkUtf8(
        text, [&out, &text](std::size_t start, std::size_t end) { out.append(text, start, end - start); },
        [&out, &text](std::size_t start, std::size_t length) { out.append(text, start, length); },
        [&out] { out += kReplacementCharacter; });
    return out;
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    const char escaped[] = {'\\', 'u', '0', '0', vekshared::kHexDigits[byte >> 4], vekshared::kHexDigits[byte & 0x0F]};
    out.append(escaped, sizeof escaped);
}

// Whether byte stands for itself in a JSON string: printable ASCII other than '"' and '\\'.
bool IsPlain(unsigned char byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

// The ASCII bytes [start, end) of text, escaped where they must be.
void AppendAscii(std::string& out, const std::string& text, std::size_t start, std::size_t end) {
    while (start < end) {
        std::size_t plain = start;
        while (plain < end && IsPlain(static_cast<unsigned char>(text[plain]))) {
            ++plain;
        }
        out.append(text, start, plain - start);
        if (plain < end) {
            AppendEscapedByte(out, static_cast<unsigned char>(text[plain]));
            ++plain;
        }
        start = plain;
    }
}

void AppendInteger(std::string& out, std::int64_t value) {
    // "-9223372036854775808" is the longest.
    char digits[20];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

// One member or item of a node being written; key is null for an unnamed child.
struct Entry {
    const AnalyticsNode* child;
    const std::string* key;
};

std::string_view KeyOf(const Entry& entry) {
    return entry.key != nullptr ? std::string_view(*entry.key) : std::string_view();
}

// Objects up to this many children find repeated keys by comparing every pair; larger ones
// through a hash table, so that the work stays linear in the number of children.
constexpr std::size_t kPairwiseLimit = 16;

// Appends to members, for an object of count children whose keys keyOf(i) gives, the index of
// the child to write at each member's place: one member per key, at the place of the key's
// first child, holding its last child. Returns false (and appends nothing) when no key
// repeats, so that the members are the children as they are.
template <class KeyOf>
bool CollectMembersBy(std::size_t count, KeyOf keyOf, std::vector<std::size_t>& members) {
    if (count <= kPairwiseLimit) {
        bool repeated = false;
        for (std::size_t i = 0; i < count && !repeated; ++i) {
            for (std::size_t j = i + 1; j < count && !repeated; ++j) {
                repeated = keyOf(i) == keyOf(j);
            }
        }
        if (!repeated) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            bool seen = false;
            for (std::size_t j = 0; j < i && !seen; ++j) {
                seen = keyOf(j) == keyOf(i);
            }
            if (seen) {
                continue;
            }
            std::size_t last = i;
            for (std::size_t j = i + 1; j < count; ++j) {
                if (keyOf(j) == keyOf(i)) {
                    last = j;
                }
            }
            members.push_back(last);
        }
        return true;
    }
    // The last child of each key; a key's entry becomes kWritten once its member is out.
    constexpr std::size_t kWritten = SIZE_MAX;
    std::unordered_map<std::string_view, std::size_t> last;
    last.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        last[keyOf(i)] = i;
    }
    if (last.size() == count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t& entry = last.find(keyOf(i))->second;
        if (entry != kWritten) {
            members.push_back(entry);
            entry = kWritten;
        }
    }
    return true;
}

// The indexes, among the count entries at entries, of the children to write as members, or
// false when they are the entries as they are.
bool CollectMembers(const Entry* entries, std::size_t count, std::vector<std::size_t>& members) {
    bool wellFormed = true;
    for (std::size_t i = 0; i < count && wellFormed; ++i) {
        const std::string* key = entries[i].key;
        wellFormed = key == nullptr || IsWellFormed(*key);
    }
    if (wellFormed) {
        return CollectMembersBy(
            count, [entries](std::size_t i) { return KeyOf(entries[i]); }, members);
    }
    // Keys that differ only in ill-formed bytes are written alike, so they are one key.
    std::vector<std::string> asRead;
    asRead.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        asRead.push_back(entries[i].key != nullptr ? AsRead(*entries[i].key) : std::string());
    }
    return CollectMembersBy(
        count, [&asRead](std::size_t i) { return std::string_view(asRead[i]); }, members);
}

// A node being written: its members or items are the entries [next, end), next the one to
// write next, begin the first.
struct Frame {
    std::size_t begin;
    std::size_t next;
    std::size_t end;
    bool object;
};

void AppendString(std::string& out, const std::string& text) {
    out += '"';
    // Most strings need no escape or replacement: appended whole.
    if (std::all_of(text.begin(), text.end(), [](char byte) { return IsPlain(static_cast<unsigned char>(byte)); })) {
        out += text;
        out += '"';
        return;
    }
    WalkUtf8(
        text, [&out, &text](std::size_t start, std::size_t end) { AppendAscii(out, text, start, end); },
        [&out, &text](std::size_t start, std::size_t length) { out.append(text, start, length); },
        [&out] { out += kReplacementCharacter; });
    out += '"';
}

class TreeWriter {
public:
    explicit TreeWriter(std::string& out) : out_(out) {}

    // Writes root.
    void Value(const AnalyticsNode& root) {
        // An explicit stack instead of recursion: a tree of any depth is written.
        const AnalyticsNode* pending = &root;
        for (;;) {
            if (pending != nullptr) {
                const AnalyticsNode& node = *pending;
                pending = nullptr;
                switch (node.kind()) {
                case AnalyticsNode::Kind::String:
                    AppendString(out_, node.stringValue());
                    break;
                case AnalyticsNode::Kind::Integer:
                    AppendInteger(out_, node.integerValue());
                    break;
                case AnalyticsNode::Kind::Empty:
                    Open(node);
                    break;
                }
            }
            if (frames_.empty()) {
                return;
            }
            Frame& top = frames_.back();
            if (top.next == top.end) {
                out_ += top.object ? '}' : ']';
                entries_.resize(top.begin);
                frames_.pop_back();
                continue;
            }
            if (top.next != top.begin) {
                out_ += ',';
            }
            const Entry entry = entries_[top.next++];
            if (top.object) {
                if (entry.key != nullptr) {
                    AppendString(out_, *entry.key);
                } else {
                    out_ += "\"\"";
                }
                out_ += ':';
            }
            pending = entry.child;
        }
    }

private:
    // Takes the node's children and starts its frame. Once one child is named the node is an
    // object, in which an unnamed child's key is the empty one its place holds.
    void Open(const AnalyticsNode& node) {
        const NodeAccess::Children children = NodeAccess::ChildrenOf(node);
        const std::size_t count = children.count;
        const std::size_t begin = entries_.size();
        bool object = false;
        for (std::size_t i = 0; i < count; ++i) {
            object = object || NodeAccess::IsNamed(children.nodes[i]);
            entries_.push_back(Entry{children.nodes + i, object ? children.keys + i : nullptr});
        }
        std::size_t end = entries_.size();
        members_.clear();
        if (object && count > 1 && CollectMembers(&entries_[begin], count, members_)) {
            // Each member's child is at or after its place, so the entries are rewritten in place.
            for (std::size_t m = 0; m < members_.size(); ++m) {
                entries_[begin + m] = entries_[begin + members_[m]];
            }
            end = begin + members_.size();
            entries_.resize(end);
        }
        frames_.push_back(Frame{begin, begin, end, object});
        out_ += object ? '{' : '[';
    }

    std::string& out_;
    std::vector<Frame> frames_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> members_;
};

} // namespace

void AppendJsonString(std::string& out, const std::string& text) { AppendString(out, text); }

void AppendJson(std::string& out, const AnalyticsNode& node) { TreeWriter(out).Value(node); }

void AppendJsonLines(std::string& out, const AnalyticsNode& events, unsigned int from) {
    TreeWriter writer(out);
    // Events were built on other cores: each is fetched a few events ahead of its line, so that
    // memory answers while the lines between are written.
    constexpr unsigned int kFetchAhead = 4;
    const unsigned int count = events.size();
    for (unsigned int i = from; i < count && i < from + kFetchAhead; ++i) {
        events.prefetchChild(i);
    }
    for (unsigned int i = from; i < count; ++i) {
        events.prefetchChild(i + kFetchAhead);
        writer.Value(events.childAt(i));
        out += '\n';
    }
}

} // namespace analytics_engine
