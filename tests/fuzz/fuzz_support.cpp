/*
 * Turns fuzz bytes into choices and gives the targets a reference to hold the engine against.
 * Input reads from a moving position, so the same calls in the same order give the same values.
 * Model keeps its nodes in one vector, children before parents; from there a tree is written as
 * JSON, compared with an AnalyticsNode or rebuilt as one, each walk using a stack on the heap
 * instead of recursion. Failed checks end in Fail, and when that throws on the small-stack thread,
 * the exception is carried back to the caller.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace vekfuzz {

void Fail(const std::string& what) {
#if defined(VEK_FUZZ_REPLAY)
    throw std::runtime_error(what);
#else
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
#endif
}

#if defined(_WIN32)
void OnSmallStack(const std::function<void()>& work) { work(); }
#else
// The thread works on a Call in this frame, so the function must not return before the join.
void OnSmallStack(const std::function<void()>& work) {
    constexpr std::size_t kStackBytes = 512 * 1024;
    struct Call {
        const std::function<void()>* work;
        std::exception_ptr failure;
    } call{&work, nullptr};
    const auto run = [](void* argument) -> void* {
        Call& c = *static_cast<Call*>(argument);
        // An exception leaving a thread's start function would end the process through
        // std::terminate, so it is kept here and rethrown after the join.
        try {
            (*c.work)();
        } catch (...) {
            c.failure = std::current_exception();
        }
        return nullptr;
    };
    pthread_attr_t attributes;
    Require(pthread_attr_init(&attributes) == 0, "no thread attributes for the check");
    pthread_t thread{};
    // The && skips pthread_create when the stack size is refused, so work never runs on a stack of
    // the default size.
    const bool made = pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
                      pthread_create(&thread, &attributes, run, &call) == 0;
    // Destroyed before the check below, which may throw; a thread already created does not need
    // the attributes any more.
    pthread_attr_destroy(&attributes);
    Require(made, "no thread for the check");
    pthread_join(thread, nullptr);
    if (call.failure) {
        std::rethrow_exception(call.failure);
    }
}
#endif

std::uint8_t Input::byte() { return done() ? 0 : data_[position_++]; }

// Draws only as many bytes as bound needs: none for 1, one up to 256, two up to 65536. With bound
// 6 a byte of 200 gives 200 % 6 = 2. The range != 0 test ends the loop when the shift overflows to
// zero for a very large bound.
std::size_t Input::below(std::size_t bound) {
    std::size_t value = 0;
    for (std::size_t range = 1; range < bound && range != 0; range <<= 8) {
        value = (value << 8) | byte();
    }
    return value % bound;
}

std::int64_t Input::integer() {
    static const std::int64_t kEdges[] = {0, 1, -1, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()};
    // Half of the first bytes pick an edge value, such as 7 % 5 = 2 for -1; the others take eight
    // more bytes, highest first. Used-up input gives choice 0 and so the integer 0.
    const std::uint8_t choice = byte();
    if (choice < 128) {
        return kEdges[choice % 5];
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits = (bits << 8) | byte();
    }
    std::int64_t value = 0;
    static_assert(sizeof value == sizeof bits, "two's complement 64 bits");
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string Input::bytes(std::size_t maxLength) {
    const std::size_t length = below(maxLength + 1);
    std::string text;
    // Stops at the end of the input, so a drawn length beyond what is left gives a shorter string,
    // not one padded with zeros.
    for (std::size_t i = 0; i < length && !done(); ++i) {
        text += static_cast<char>(byte());
    }
    return text;
}

namespace {

// UTF-8 by arithmetic on scalar values (the Unicode Standard, 3.9): a sequence of length n
// encodes a scalar in the range for n, outside the surrogates.
struct LengthRule {
    unsigned char leadMask;
    unsigned char leadBits;
    std::uint32_t lowest;
    std::uint32_t highest;
};

// Indexed by sequence length; entry 0 only fills the place so that lengths 1 to 4 need no offset.
const LengthRule kLengths[5] = {
    {0, 0, 0, 0},
    {0x80, 0x00, 0x0, 0x7F},
    {0xE0, 0xC0, 0x80, 0x7FF},
    {0xF0, 0xE0, 0x800, 0xFFFF},
    {0xF8, 0xF0, 0x10000, 0x10FFFF},
};

// Whether the count bytes at i can begin a well-formed sequence of length bytes: the scalars
// they could still complete to meet the length's range, not only in the surrogates.
bool CanBegin(const std::string& text, std::size_t i, std::size_t count, std::size_t length) {
    if (i + count > text.size()) {
        return false;
    }
    const LengthRule& rule = kLengths[length];
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if ((lead & rule.leadMask) != rule.leadBits) {
        return false;
    }
    // The bits outside the mask are the lead's payload: for length 3, 0xED gives 0x0D.
    std::uint32_t value = lead & static_cast<unsigned char>(~rule.leadMask);
    for (std::size_t k = 1; k < count; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    // The bytes not yet read leave 6 bits each open, so the prefix stands for the scalars from
    // smallest to largest. E0 80 of length 3 covers 0 to 0x3F, below the lowest 0x800, and is
    // refused.
    const unsigned int open = static_cast<unsigned int>(6 * (length - count));
    const std::uint32_t smallest = value << open;
    const std::uint32_t largest = smallest | ((std::uint32_t{1} << open) - 1);
    const std::uint32_t from = smallest > rule.lowest ? smallest : rule.lowest;
    const std::uint32_t to = largest < rule.highest ? largest : rule.highest;
    // Refused only if the whole remaining range is surrogates: ED alone still covers 0xD000 to
    // 0xDFFF and passes, while ED A0 covers 0xD800 to 0xD83F and fails.
    return from <= to && !(from >= 0xD800 && to <= 0xDFFF);
}

std::string Decimal(std::int64_t value) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        // Negated as unsigned, where the lowest int64 becomes 2^63; negating it as signed would
        // overflow.
        magnitude = 0 - magnitude;
    }
    std::string digits;
    // Runs at least once, so that 0 is written as "0" and not as an empty string.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    return value < 0 ? "-" + digits : digits;
}

} // namespace

std::string ReplaceIllFormed(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t whole = 0;
        for (std::size_t length = 1; length <= 4 && whole == 0; ++length) {
            if (CanBegin(bytes, i, length, length)) {
                whole = length;
            }
        }
        if (whole != 0) {
            out.append(bytes, i, whole);
            i += whole;
            continue;
        }
        // No whole sequence starts here, so the longest prefix that could still begin one becomes
        // a single U+FFFD. F0 9F 41 has part 2 and gives U+FFFD and "A"; C0 80 gives two, as C0
        // can begin nothing. A part of at least 1 keeps the loop moving.
        std::size_t part = 1;
        for (std::size_t length = 2; length <= 4; ++length) {
            for (std::size_t count = part + 1; count < length; ++count) {
                if (CanBegin(bytes, i, count, length)) {
                    part = count;
                }
            }
        }
        out += "\xEF\xBF\xBD";
        i += part;
    }
    return out;
}

std::string JsonString(const std::string& bytes) {
    static const char* const kNamed[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : ReplaceIllFormed(bytes)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u >= 0x08 && u <= 0x0D && kNamed[u - 0x08] != nullptr) {
            out += kNamed[u - 0x08];
        } else if (u < 0x20) {
            out += "\\u00";
            out += kHex[u / 16];
            out += kHex[u % 16];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Puts the empty node at index 0, which is what kEmpty refers to.
Model::Model() { nodes_.emplace_back(); }

// The children must already be in the arena, since their weights are read here; ids therefore
// point backwards and no cycle can form. A node holding the same leaf twice weighs 1 + 1 + 1 = 3.
Model::Id Model::make(Node node) {
    node.weight = 1;
    for (const Child& child : node.children) {
        node.weight += nodes_[child.node].weight;
    }
    nodes_.push_back(std::move(node));
    return nodes_.size() - 1;
}

namespace {

bool AnyNamed(const Model::Node& node) {
    for (const Model::Child& child : node.children) {
        if (child.named) {
            return true;
        }
    }
    return false;
}

// The members of an object: for each key in order of first appearance, its last child.
std::vector<std::size_t> Members(const Model::Node& node) {
    if (node.children.size() == 1) {
        return {0};
    }
    // For keys a, b, a the order is a, b and the result {2, 1}: the first appearance sets the
    // place, the last child gives the value. An unnamed child counts as the key "".
    std::map<std::string, std::size_t> last;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        // Keys that differ only in ill-formed bytes are written alike.
        const std::string key = node.children[i].named ? ReplaceIllFormed(node.children[i].key) : std::string();
        if (last.count(key) == 0) {
            order.push_back(key);
        }
        last[key] = i;
    }
    std::vector<std::size_t> members;
    for (const std::string& key : order) {
        members.push_back(last[key]);
    }
    return members;
}

} // namespace

std::string Model::json(Id id) const {
    struct Frame {
        const Node* node;
        bool object;
        std::vector<std::size_t> members;
        std::size_t next;
    };
    std::string out;
    std::vector<Frame> stack;
    // A node waiting to be written is pending; open containers are on the stack. A String or
    // Integer node is written as its value alone, without any children it has, and an empty node
    // becomes [].
    const Node* pending = &nodes_[id];
    for (;;) {
        if (pending != nullptr) {
            if (pending->kind == AnalyticsNode::Kind::String) {
                out += JsonString(pending->text);
            } else if (pending->kind == AnalyticsNode::Kind::Integer) {
                out += Decimal(pending->integer);
            } else {
                Frame frame{pending, AnyNamed(*pending), {}, 0};
                // One named child makes the whole node an object; otherwise all children are
                // written in order as an array.
                if (frame.object) {
                    frame.members = Members(*pending);
                } else {
                    for (std::size_t i = 0; i < pending->children.size(); ++i) {
                        frame.members.push_back(i);
                    }
                }
                out += frame.object ? '{' : '[';
                stack.push_back(std::move(frame));
            }
            pending = nullptr;
        }
        if (stack.empty()) {
            return out;
        }
        // Fetched anew on each pass, because pushing a frame may move the others.
        Frame& top = stack.back();
        if (top.next == top.members.size()) {
            out += top.object ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (top.next != 0) {
            out += ',';
        }
        const Child& child = top.node->children[top.members[top.next++]];
        if (top.object) {
            out += JsonString(child.named ? child.key : std::string());
            out += ':';
        }
        pending = &nodes_[child.node];
    }
}

void Model::expectSame(const AnalyticsNode& root, Id rootId) const {
    std::vector<std::pair<const AnalyticsNode*, Id>> pending{{&root, rootId}};
    while (!pending.empty()) {
        const AnalyticsNode& node = *pending.back().first;
        const Node& model = nodes_[pending.back().second];
        pending.pop_back();
        Require(node.kind() == model.kind, "kind");
        // A node of another kind must report 0 here, and likewise an empty string below.
        Require(node.integerValue() == (model.kind == AnalyticsNode::Kind::Integer ? model.integer : 0), "integer");
        Require(node.stringValue() == (model.kind == AnalyticsNode::Kind::String ? model.text : std::string()),
                "string");
        Require(node.size() == model.children.size(), "size");
        Require(node.empty() == model.children.empty(), "empty");
        for (unsigned int i = 0; i < node.size(); ++i) {
            const Child& child = model.children[i];
            Require(node.isNamedAt(i) == child.named, "named");
            Require(node.keyAt(i) == (child.named ? child.key : std::string()), "key");
            pending.emplace_back(&node.childAt(i), child.node);
        }
        // The search for first is quadratic in the number of children, so wide nodes skip it.
        if (model.children.size() <= 16) {
            for (unsigned int i = 0; i < node.size(); ++i) {
                if (!model.children[i].named) {
                    continue;
                }
                // Ends at i at the latest, as that child is named and has the key. find gives the
                // first child of a repeated key, whereas the JSON keeps the last.
                unsigned int first = 0;
                while (!(model.children[first].named && model.children[first].key == model.children[i].key)) {
                    ++first;
                }
                Require(node.find(model.children[i].key) == &node.childAt(first), "find");
            }
        }
    }
}

AnalyticsNode Model::build(Id rootId) const {
    struct Frame {
        const Node* model;
        AnalyticsNode node;
        std::size_t next;
    };
    auto start = [](const Node& model) {
        if (model.kind == AnalyticsNode::Kind::String) {
            return AnalyticsNode(model.text);
        }
        if (model.kind == AnalyticsNode::Kind::Integer) {
            return AnalyticsNode(model.integer);
        }
        return AnalyticsNode();
    };
    // Children are finished before they are appended to their parent. A model node shared by
    // several parents is built again at each place, so the work follows the tree's weight, not the
    // arena's size.
    std::vector<Frame> stack;
    stack.push_back(Frame{&nodes_[rootId], start(nodes_[rootId]), 0});
    for (;;) {
        Frame& top = stack.back();
        if (top.next < top.model->children.size()) {
            const Node& child = nodes_[top.model->children[top.next++].node];
            stack.push_back(Frame{&child, start(child), 0});
            continue;
        }
        if (stack.size() == 1) {
            return std::move(top.node);
        }
        // Moved out before pop_back destroys the frame that holds it.
        const AnalyticsNode done = std::move(top.node);
        stack.pop_back();
        Frame& parent = stack.back();
        // next was advanced when this child was started, so its slot is the one before.
        const Child& slot = parent.model->children[parent.next - 1];
        if (slot.named) {
            parent.node.append(slot.key, done);
        } else {
            parent.node.append(done);
        }
    }
}

} // namespace vekfuzz
