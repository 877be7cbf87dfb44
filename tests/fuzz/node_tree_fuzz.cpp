// Random trees through the node's interface: a few node variables are built, copied, changed
// through their copies (appends, taken children, removals, self-appends, moves), wrapped into
// deep chains, and at the end each one (and every copy kept along the way) must hold what a
// plain model of value semantics holds, be written as the model's JSON, and report the byteSize
// of the same tree built fresh.

#include "fuzz_support.h"
#include "json_writer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using vekfuzz::Model;
using vekfuzz::Require;

constexpr std::size_t kSlots = 6;
constexpr std::size_t kKept = 8;
// Trees stay below this many nodes (counting shared parts once per place), so that doubling
// by self-appends cannot run away; a chain may still be far deeper than any stack.
constexpr std::size_t kMaxWeight = 16000;
constexpr std::size_t kMaxWrap = 12000;
constexpr std::size_t kMaxDoubled = 2048;
constexpr std::size_t kShallowWrap = 64;
constexpr std::uint8_t kDeepChance = 4; // of 256

struct Slot {
    AnalyticsNode node;
    Model::Id model = Model::kEmpty;
};

std::string Key(vekfuzz::Input& input) {
    static const char* const kKeys[] = {"", "action", "tags", "k"};
    const std::size_t choice = input.below(6);
    return choice < 4 ? std::string(kKeys[choice]) : input.bytes(6);
}

class Run {
public:
    explicit Run(vekfuzz::Input& input) : input_(input) {}

    void step() {
        Slot& a = slots_[input_.below(kSlots)];
        Slot& b = slots_[input_.below(kSlots)];
        const Model::Node& m = model_.at(a.model);
        switch (input_.below(16)) {
        case 0: {
            const std::string text = input_.bytes(12);
            a.node = AnalyticsNode(text);
            a.model = value(AnalyticsNode::Kind::String, 0, text);
            break;
        }
        case 1: {
            const std::int64_t number = input_.integer();
            a.node = AnalyticsNode(number);
            a.model = value(AnalyticsNode::Kind::Integer, number, std::string());
            break;
        }
        case 2:
            a.node = AnalyticsNode();
            a.model = Model::kEmpty;
            break;
        case 3:
            if (fits(a, b)) {
                const Model::Id child = b.model;
                a.node.append(b.node);
                a.model = appended(a.model, false, std::string(), child);
            }
            break;
        case 4:
            if (fits(a, b)) {
                const std::string key = Key(input_);
                const Model::Id child = b.model;
                a.node.append(key, b.node);
                a.model = appended(a.model, true, key, child);
            }
            break;
        case 5:
            a.node = b.node;
            a.model = b.model;
            break;
        case 6:
            if (!m.children.empty()) {
                const unsigned int index = static_cast<unsigned int>(input_.below(m.children.size()));
                Model::Node rest = m;
                const Model::Id taken = rest.children[index].node;
                rest.children[index].node = Model::kEmpty;
                AnalyticsNode child = a.node.takeChild(index);
                a.model = model_.make(std::move(rest));
                b.node = std::move(child);
                b.model = taken;
            }
            break;
        case 7: {
            const std::size_t count = input_.below(m.children.size() + 2);
            Model::Node rest = m;
            rest.children.erase(rest.children.begin(),
                                rest.children.begin() + static_cast<std::ptrdiff_t>(count < rest.children.size()
                                                                                        ? count
                                                                                        : rest.children.size()));
            a.node.removeFront(static_cast<unsigned int>(count));
            a.model = model_.make(std::move(rest));
            break;
        }
        case 8:
            a.node.clear();
            a.model = value(m.kind, m.integer, m.text);
            break;
        case 9:
            wrap(a);
            break;
        case 10:
            if (fits(a, a)) {
                const Model::Id self = a.model;
                a.node.append(a.node);
                a.model = appended(a.model, false, std::string(), self);
            }
            break;
        case 11:
            // A child of the node, with its key, appended to the node itself.
            if (!m.children.empty() && m.weight <= kMaxDoubled) {
                const unsigned int index = static_cast<unsigned int>(input_.below(m.children.size()));
                const Model::Child child = m.children[index];
                a.node.append(a.node.keyAt(index), a.node.childAt(index));
                a.model = appended(a.model, true, child.named ? child.key : std::string(), child.node);
            }
            break;
        case 12:
            if (&a != &b) {
                a.node = std::move(b.node);
                a.model = b.model;
                b.model = Model::kEmpty;
                Require(b.node.kind() == AnalyticsNode::Kind::Empty && b.node.empty(), "moved-from node not empty");
            }
            break;
        case 13:
            if (kept_.size() < kKept) {
                kept_.push_back(a);
            }
            break;
        case 14: {
            AnalyticsNode moved(std::move(a.node));
            Require(a.node.kind() == AnalyticsNode::Kind::Empty && a.node.empty(), "moved-from node not empty");
            a.node = moved;
            break;
        }
        default:
            check(a);
            break;
        }
    }

    void finish() {
        for (const Slot& slot : slots_) {
            check(slot);
        }
        for (const Slot& slot : kept_) {
            check(slot);
        }
    }

private:
    Model::Id value(AnalyticsNode::Kind kind, std::int64_t number, const std::string& text) {
        Model::Node node;
        node.kind = kind;
        node.integer = kind == AnalyticsNode::Kind::Integer ? number : 0;
        node.text = kind == AnalyticsNode::Kind::String ? text : std::string();
        return kind == AnalyticsNode::Kind::Empty ? Model::kEmpty : model_.make(std::move(node));
    }

    Model::Id appended(Model::Id parent, bool named, const std::string& key, Model::Id child) {
        Model::Node node = model_.at(parent);
        node.children.push_back(Model::Child{named, named ? key : std::string(), child});
        return model_.make(std::move(node));
    }

    // A tree may grow to kMaxWeight by a deep chain, but not by doubling (a tree appended to a
    // copy of itself), which would make every check slow without reaching new code.
    bool fits(const Slot& parent, const Slot& child) const {
        const std::size_t a = model_.at(parent.model).weight;
        const std::size_t b = model_.at(child.model).weight;
        return a + b <= kMaxWeight && (a <= kMaxDoubled || b <= kMaxDoubled);
    }

    // Wraps the node into a chain of new parents, named and unnamed by turns.
    void wrap(Slot& slot) {
        const std::size_t room = kMaxWeight - model_.at(slot.model).weight;
        // Mostly a few levels, now and then a chain deeper than a recursive walk could follow.
        std::size_t levels = input_.byte() < kDeepChance ? 1 + input_.below(kMaxWrap) : 1 + input_.below(kShallowWrap);
        levels = levels < room ? levels : room;
        const bool startNamed = input_.byte() % 2 == 0;
        for (std::size_t i = 0; i < levels; ++i) {
            const bool named = (i % 2 == 0) == startNamed;
            AnalyticsNode parent;
            if (named) {
                parent.append("k", slot.node);
            } else {
                parent.append(slot.node);
            }
            slot.node = std::move(parent);
            slot.model = appended(Model::kEmpty, named, "k", slot.model);
        }
    }

    void check(const Slot& slot) {
        model_.expectSame(slot.node, slot.model);
        // What the model gives for a tree, worked out once however many slots hold it.
        auto expected = expected_.find(slot.model);
        if (expected == expected_.end()) {
            expected =
                expected_.emplace(slot.model, Expected{model_.json(slot.model), model_.build(slot.model).byteSize()})
                    .first;
        }
        std::string line;
        analytics_engine::AppendJson(line, slot.node);
        Require(line == expected->second.line, "written line differs from the model's");
        Require(slot.node.byteSize() == expected->second.byteSize,
                "byteSize differs from that of the same tree built fresh");
    }

    struct Expected {
        std::string line;
        std::size_t byteSize;
    };

    vekfuzz::Input& input_;
    Model model_;
    Slot slots_[kSlots];
    std::vector<Slot> kept_;
    std::map<Model::Id, Expected> expected_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // On a small stack, a chain of the depth a wrap makes already overflows a recursive walk.
    vekfuzz::OnSmallStack([data, size] {
        vekfuzz::Input input(data, size);
        Run run(input);
        while (!input.done()) {
            run.step();
        }
        run.finish();
    });
    return 0;
}
