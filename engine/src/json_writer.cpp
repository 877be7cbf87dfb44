#include "json_writer.h"

#include "vekshared/hex_digits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace analytics_engine {

namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// Text collected in a buffer of its own and appended to the string in large pieces, so that
// the many small pieces of a line cost no capacity check of the string each. The writing
// position is passed along as a value (at), so that it stays in a register.
class Output {
public:
    static constexpr std::size_t kCapacity = 4096;

    explicit Output(std::string& out) : out_(out) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    char* start() { return buffer_; }

    // Appends what the buffer holds up to at; returns the buffer's start.
    char* Flush(char* at) {
        out_.append(buffer_, static_cast<std::size_t>(at - buffer_));
        return buffer_;
    }
    // Where count bytes (at most kCapacity) may be written: at, or the start once flushed.
    char* Room(char* at, std::size_t count) {
        return static_cast<std::size_t>(buffer_ + kCapacity - at) < count ? Flush(at) : at;
    }
    char* Put(char* at, char byte) {
        at = Room(at, 1);
        *at = byte;
        return at + 1;
    }
    char* Write(char* at, const char* data, std::size_t count) {
        if (count > kCapacity) {
            at = Flush(at);
            out_.append(data, count);
            return at;
        }
        at = Room(at, count);
        std::memcpy(at, data, count);
        return at + count;
    }

private:
    std::string& out_;
    char buffer_[kCapacity];
};

// Eight bytes at a time: a word of text whose bytes each need a look of their own.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;
// What pads a word beyond the end of a text: a byte that stands for itself.
constexpr std::uint64_t kPadding = kOnes * 'a';

std::uint64_t Load(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The count (1 to 7) bytes at at as one word, some of them twice when count is 4 or more and
// padded beyond them when less. Loaded straight from the text: a copy into a padded word would
// make the word's load wait for the copy's byte stores.
std::uint64_t LoadShort(const char* at, std::size_t count) {
    if (count >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, at, sizeof low);
        std::memcpy(&high, at + count - 4, sizeof high);
        return (static_cast<std::uint64_t>(high) << 32) | low;
    }
    const auto byte = [at](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])); };
    return (kPadding << 24) | (byte(count - 1) << 16) | (byte(count / 2) << 8) | byte(0);
}

// Copies the count (1 to 7) bytes at from to to.
void CopyShort(char* to, const char* from, std::size_t count) {
    if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
        return;
    }
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
}

// Nonzero when a byte of word is below 0x20, '"', '\' or above 0x7F. Each test is exact about
// whether any byte matches (a borrow only starts at a matching byte).
std::uint64_t NeedsALook(std::uint64_t word) {
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t control = (word - kOnes * 0x20) & ~word;
    const std::uint64_t noQuote = (quote - kOnes) & ~quote;
    const std::uint64_t noBackslash = (backslash - kOnes) & ~backslash;
    return (word | control | noQuote | noBackslash) & kHighBits;
}

// Whether byte stands for itself in a JSON string: printable ASCII other than '"' and '\\'.
bool IsPlain(unsigned char byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

// The index of the first byte from i on that is not plain, or size.
std::size_t PlainEnd(const char* data, std::size_t i, std::size_t size) {
    while (i + 8 <= size && NeedsALook(Load(data + i)) == 0) {
        i += 8;
    }
    while (i < size && IsPlain(static_cast<unsigned char>(data[i]))) {
        ++i;
    }
    return i;
}

bool IsAscii(const std::string& text) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        bits |= Load(data + i);
    }
    if (i < size) {
        bits |= size >= 8 ? Load(data + size - 8) : LoadShort(data, size);
    }
    return (bits & kHighBits) == 0;
}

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

char* WriteEscapedByte(Output& out, char* at, unsigned char byte) {
    at = out.Room(at, 6);
    at[0] = '\\';
    switch (byte) {
    case '"': at[1] = '"'; break;
    case '\\': at[1] = '\\'; break;
    case '\b': at[1] = 'b'; break;
    case '\f': at[1] = 'f'; break;
    case '\n': at[1] = 'n'; break;
    case '\r': at[1] = 'r'; break;
    case '\t': at[1] = 't'; break;
    default:
        std::memcpy(at + 1, "u00", 3);
        at[4] = vekshared::kHexDigits[byte >> 4];
        at[5] = vekshared::kHexDigits[byte & 0x0F];
        return at + 6;
    }
    return at + 2;
}

// The bytes of data from i on, escaped and with ill-formed sequences replaced, without quotes.
char* WriteStringPart(Output& out, char* at, const char* data, std::size_t i, std::size_t size) {
    while (i < size) {
        const std::size_t plain = PlainEnd(data, i, size);
        at = out.Write(at, data + i, plain - i);
        i = plain;
        if (i == size) {
            return at;
        }
        const unsigned char lead = static_cast<unsigned char>(data[i]);
        if (lead < 0x80) {
            at = WriteEscapedByte(out, at, lead);
            ++i;
            continue;
        }
        const SequenceShape shape = ShapeOf(lead);
        const std::size_t valid = ValidPrefix(data, i, size, shape);
        if (valid != 0 && valid == shape.length) {
            at = out.Write(at, data + i, valid);
            i += valid;
        } else {
            // A maximal subpart: the lead byte and the continuation bytes that still fitted.
            at = out.Write(at, kReplacementCharacter, sizeof kReplacementCharacter - 1);
            i += valid == 0 ? 1 : valid;
        }
    }
    return at;
}

// Writes the string from i on that did not fit the quick way, then closing.
char* WriteStringSlowly(Output& out, char* at, const std::string& text, std::size_t i, const char* closing,
                        std::size_t closingSize) {
    at = WriteStringPart(out, at, text.data(), i, text.size());
    return out.Write(at, closing, closingSize);
}

// Writes text as a JSON string followed by the quote and, after a key, ':'.
template <bool kKey>
char* WriteString(Output& out, char* at, const std::string& text) {
    static constexpr char kClosing[] = "\":";
    constexpr std::size_t kClosingSize = kKey ? 2 : 1;
    const char* data = text.data();
    const std::size_t size = text.size();
    // The quote, and a word's worth of room past the end for the whole words copied.
    if (size > Output::kCapacity - 10) {
        at = out.Put(at, '"');
        return WriteStringSlowly(out, at, text, 0, kClosing, kClosingSize);
    }
    // Most strings are plain ASCII: copied a word at a time as they are checked.
    at = out.Room(at, size + 10);
    *at++ = '"';
    std::size_t i = 0;
    if (size < 8) {
        if (size != 0 && NeedsALook(LoadShort(data, size)) == 0) {
            CopyShort(at, data, size);
            i = size;
        }
    } else {
        for (; i + 8 <= size; i += 8) {
            const std::uint64_t word = Load(data + i);
            if (NeedsALook(word) != 0) {
                break;
            }
            std::memcpy(at + i, &word, sizeof word);
        }
        // The rest as the last word of the text, which overlaps what is already checked.
        if (i + 8 > size && i < size) {
            const std::uint64_t word = Load(data + size - 8);
            if (NeedsALook(word) == 0) {
                std::memcpy(at + size - 8, &word, sizeof word);
                i = size;
            }
        }
    }
    if (i == size) {
        std::memcpy(at + size, kClosing, kClosingSize);
        return at + size + kClosingSize;
    }
    return WriteStringSlowly(out, at + i, text, i, kClosing, kClosingSize);
}

char* WriteValue(Output& out, char* at, const std::string& text) { return WriteString<false>(out, at, text); }

char* WriteKey(Output& out, char* at, const std::string& text) { return WriteString<true>(out, at, text); }

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

void PutPair(char* at, std::uint32_t value) { std::memcpy(at, kDigitPairs + 2 * value, 2); }

// Eight digits of value (below 10^8), leading zeros included: four pairs that do not wait on
// each other.
void PutEightDigits(char* at, std::uint32_t value) {
    const std::uint32_t high = value / 10000;
    const std::uint32_t low = value % 10000;
    PutPair(at, high / 100);
    PutPair(at + 2, high % 100);
    PutPair(at + 4, low / 100);
    PutPair(at + 6, low % 100);
}

std::size_t DecimalLength(std::uint64_t value) {
    std::size_t length = 1;
    if (value >= 10000000000000000u) {
        length += 16;
        value /= 10000000000000000u;
    }
    if (value >= 100000000) {
        length += 8;
        value /= 100000000;
    }
    if (value >= 10000) {
        length += 4;
        value /= 10000;
    }
    if (value >= 100) {
        length += 2;
        value /= 100;
    }
    return value >= 10 ? length + 1 : length;
}

char* WriteInteger(Output& out, char* at, std::int64_t value) {
    // "-9223372036854775808" is the longest.
    constexpr std::size_t kMaxLength = 20;
    const bool negative = value < 0;
    std::uint64_t rest = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // The digits go straight to their places, from the last one back.
    const std::size_t length = DecimalLength(rest);
    at = out.Room(at, kMaxLength);
    if (negative) {
        *at = '-';
    }
    char* const end = at + (negative ? 1 : 0) + length;
    char* start = end;
    while (rest >= 100000000) {
        start -= 8;
        PutEightDigits(start, static_cast<std::uint32_t>(rest % 100000000));
        rest /= 100000000;
    }
    auto small = static_cast<std::uint32_t>(rest);
    while (small >= 100) {
        start -= 2;
        PutPair(start, small % 100);
        small /= 100;
    }
    if (small >= 10) {
        PutPair(start - 2, small);
    } else {
        start[-1] = static_cast<char>('0' + small);
    }
    return end;
}

// A stack that holds its first N items in place and only allocates beyond them. T is plain data.
template <class T, std::size_t N>
class SmallStack {
public:
    SmallStack() = default;
    SmallStack(const SmallStack&) = delete;
    SmallStack& operator=(const SmallStack&) = delete;

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t index) { return data_[index]; }
    T& back() { return data_[size_ - 1]; }
    void push(const T& item) { *extend(1) = item; }
    // Adds count items to be set through the returned pointer.
    T* extend(std::size_t count) {
        if (capacity_ - size_ < count) {
            Grow(size_ + count);
        }
        T* added = data_ + size_;
        size_ += count;
        return added;
    }
    void pop() { --size_; }
    void cut(std::size_t size) { size_ = size; }

private:
    void Grow(std::size_t needed) {
        const std::size_t capacity = std::max(capacity_ * 2, needed);
        std::unique_ptr<T[]> larger(new T[capacity]);
        std::copy(data_, data_ + size_, larger.get());
        heap_ = std::move(larger);
        data_ = heap_.get();
        capacity_ = capacity;
    }

    T inPlace_[N];
    std::unique_ptr<T[]> heap_;
    T* data_ = inPlace_;
    std::size_t size_ = 0;
    std::size_t capacity_ = N;
};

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
        wellFormed = key == nullptr || IsAscii(*key) || IsWellFormed(*key);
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

class TreeWriter {
public:
    explicit TreeWriter(std::string& out) : out_(out) {}

    Output& output() { return out_; }

    // Writes root from at on; returns where its text ends.
    char* Value(const AnalyticsNode& root, char* at) {
        // An explicit stack instead of recursion: a tree of any depth is written.
        const AnalyticsNode* pending = &root;
        for (;;) {
            if (pending != nullptr) {
                const AnalyticsNode& node = *pending;
                pending = nullptr;
                switch (node.kind()) {
                case AnalyticsNode::Kind::String: at = WriteValue(out_, at, node.stringValue()); break;
                case AnalyticsNode::Kind::Integer: at = WriteInteger(out_, at, node.integerValue()); break;
                case AnalyticsNode::Kind::Empty: at = Open(node, at); break;
                }
            }
            if (frames_.empty()) {
                return at;
            }
            Frame& top = frames_.back();
            if (top.next == top.end) {
                at = out_.Put(at, top.object ? '}' : ']');
                entries_.cut(top.begin);
                frames_.pop();
                continue;
            }
            if (top.next != top.begin) {
                at = out_.Put(at, ',');
            }
            const Entry entry = entries_[top.next++];
            if (top.object) {
                at = entry.key != nullptr ? WriteKey(out_, at, *entry.key) : out_.Write(at, "\"\":", 3);
            }
            pending = entry.child;
        }
    }

private:
    // Takes each child once through the node's accessors and starts the node's frame. Once one
    // child is named the node is an object, in which an unnamed child's key is as empty as
    // keyAt gives it: the later children need no isNamedAt.
    char* Open(const AnalyticsNode& node, char* at) {
        const unsigned int count = node.size();
        const std::size_t begin = entries_.size();
        Entry* const children = entries_.extend(count);
        bool object = false;
        for (unsigned int i = 0; i < count; ++i) {
            object = object || node.isNamedAt(i);
            children[i] = Entry{&node.childAt(i), object ? &node.keyAt(i) : nullptr};
        }
        std::size_t end = entries_.size();
        std::vector<std::size_t> members;
        if (object && count > 1 && CollectMembers(&entries_[begin], count, members)) {
            // Each member's child is at or after its place, so the entries are rewritten in place.
            for (std::size_t m = 0; m < members.size(); ++m) {
                entries_[begin + m] = entries_[begin + members[m]];
            }
            end = begin + members.size();
            entries_.cut(end);
        }
        frames_.push(Frame{begin, begin, end, object});
        return out_.Put(at, object ? '{' : '[');
    }

    Output out_;
    SmallStack<Frame, 32> frames_;
    SmallStack<Entry, 128> entries_;
};

} // namespace

void AppendJsonString(std::string& out, const std::string& text) {
    Output output(out);
    output.Flush(WriteValue(output, output.start(), text));
}

void AppendJson(std::string& out, const AnalyticsNode& node) {
    TreeWriter writer(out);
    Output& output = writer.output();
    output.Flush(writer.Value(node, output.start()));
}

void AppendJsonLines(std::string& out, const AnalyticsNode& events, unsigned int from) {
    TreeWriter writer(out);
    Output& output = writer.output();
    char* at = output.start();
    // Events were built on other cores: each is fetched a few events ahead of its line, so that
    // memory answers while the lines between are written.
    constexpr unsigned int kFetchAhead = 4;
    const unsigned int count = events.size();
    for (unsigned int i = from; i < count && i < from + kFetchAhead; ++i) {
        events.prefetchChild(i);
    }
    for (unsigned int i = from; i < count; ++i) {
        events.prefetchChild(i + kFetchAhead);
        at = output.Put(writer.Value(events.childAt(i), at), '\n');
    }
    output.Flush(at);
}

} // namespace analytics_engine
