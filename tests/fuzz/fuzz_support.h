#pragma once

// Shared by the fuzz targets: reading a fuzz input as a stream of choices, failing a check,
// and a model of event trees with its own JSON encoder (written from docs/batch-format.md,
// sharing no code with the engine's writer) to compare the engine's nodes and lines against.

#include "Analytics/Analytics.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vekfuzz {

// Stops the run on a failed check: aborts under libFuzzer (which keeps the input), throws in
// the replay tests (which report it).
[[noreturn]] void Fail(const std::string& what);

inline void Require(bool ok, const char* what) {
    if (!ok) {
        Fail(what);
    }
}

// Runs work on a thread with a small stack where there are POSIX threads (directly elsewhere),
// so that code recursing over a few thousand levels of a tree overflows it: the trees need not
// be as deep as the main thread's stack to show the fault. A failure inside is passed on.
void OnSmallStack(const std::function<void()>& work);

// Takes choices from the front of a fuzz input; zeros once it is used up.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return position_ >= size_; }
    std::uint8_t byte();
    // A number below bound (bound > 0).
    std::size_t below(std::size_t bound);
    std::int64_t integer();
    // Up to maxLength bytes, taken as they are.
    std::string bytes(std::size_t maxLength);

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// A tree as plain values, in an arena: a model node never changes once made, so one node can
// be shared by any number of parents and a tree of any depth is freed without recursion.
class Model {
public:
    using Id = std::size_t;

    struct Child {
        bool named;
        std::string key;
        Id node;
    };
    struct Node {
        AnalyticsNode::Kind kind = AnalyticsNode::Kind::Empty;
        std::int64_t integer = 0;
        std::string text;
        std::vector<Child> children;
        // How many nodes the tree holds with its shared parts counted where they appear (set
        // by make).
        std::size_t weight = 1;
    };

    Model();

    // The empty node.
    static constexpr Id kEmpty = 0;
    Id make(Node node);
    const Node& at(Id id) const { return nodes_[id]; }

    // The JSON text docs/batch-format.md gives for the tree at id.
    std::string json(Id id) const;

    // Checks that node holds what the model holds at id, level by level (kinds, values, keys,
    // order, and each key's first child for find).
    void expectSame(const AnalyticsNode& node, Id id) const;

    // Builds the tree at id through the node interface, as fresh nodes.
    AnalyticsNode build(Id id) const;

private:
    std::vector<Node> nodes_;
};

// JSON string text per docs/batch-format.md: valid UTF-8 kept, each maximal subpart of an
// ill-formed sequence replaced by U+FFFD, '"', '\' and control characters escaped.
std::string JsonString(const std::string& bytes);

// The same replacement of ill-formed sequences, without any escaping: what a JSON parser reads
// back from JsonString(bytes).
std::string ReplaceIllFormed(const std::string& bytes);

} // namespace vekfuzz
