// The engine's line writer on event-like trees with arbitrary bytes in keys and values and keys
// that often repeat: every line must be byte for byte what the model's encoder of
// docs/batch-format.md gives, strict JSON with each key once (nlohmann-json reads it and writes
// it back unchanged), and every string must read back as its bytes with only the ill-formed
// sequences replaced.

#include "fuzz_support.h"
#include "json_writer.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using vekfuzz::Model;
using vekfuzz::Require;

// nlohmann-json builds its values recursively when it writes them back; the deep trees are the
// node target's.
constexpr std::size_t kMaxDepth = 48;

struct Open {
    AnalyticsNode node;
    Model::Node model;
};

// Unnamed, a key of the event layout (so that keys repeat), or arbitrary bytes.
struct Placement {
    bool named;
    std::string key;
};

Placement Place(vekfuzz::Input& input) {
    static const char* const kKeys[] = {"", "action", "tags", "data", "timestamp"};
    const std::size_t choice = input.below(8);
    if (choice == 0) {
        return {false, std::string()};
    }
    if (choice <= 5) {
        return {true, kKeys[choice - 1]};
    }
    return {true, input.bytes(10)};
}

void Append(Open& parent, Model& model, const Placement& place, const AnalyticsNode& child, Model::Node childModel) {
    if (place.named) {
        parent.node.append(place.key, child);
    } else {
        parent.node.append(child);
    }
    parent.model.children.push_back(Model::Child{place.named, place.key, model.make(std::move(childModel))});
}

void CheckString(const std::string& bytes) {
    std::string written;
    analytics_engine::AppendJsonString(written, bytes);
    Require(written == vekfuzz::JsonString(bytes), "string differs from the model's encoding");
    const nlohmann::json parsed = nlohmann::json::parse(written, nullptr, false);
    Require(!parsed.is_discarded() && parsed.is_string(), "string is not strict JSON");
    Require(parsed.get<std::string>() == vekfuzz::ReplaceIllFormed(bytes), "string does not read back as its bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vekfuzz::Input input(data, size);
    Model model;
    std::vector<Open> open(1);
    std::vector<Placement> places;
    const auto close = [&] {
        Open done = std::move(open.back());
        open.pop_back();
        Append(open.back(), model, places.back(), done.node, std::move(done.model));
        places.pop_back();
    };
    while (!input.done()) {
        switch (input.below(5)) {
        case 0:
        case 1: {
            const Placement place = Place(input);
            const std::string text = input.bytes(24);
            CheckString(text);
            CheckString(place.key);
            Model::Node leaf;
            leaf.kind = AnalyticsNode::Kind::String;
            leaf.text = text;
            Append(open.back(), model, place, AnalyticsNode(text), std::move(leaf));
            break;
        }
        case 2: {
            const Placement place = Place(input);
            const std::int64_t number = input.integer();
            Model::Node leaf;
            leaf.kind = AnalyticsNode::Kind::Integer;
            leaf.integer = number;
            Append(open.back(), model, place, AnalyticsNode(number), std::move(leaf));
            break;
        }
        case 3:
            if (open.size() < kMaxDepth) {
                places.push_back(Place(input));
                open.emplace_back();
            }
            break;
        default:
            if (open.size() > 1) {
                close();
            }
            break;
        }
    }
    while (open.size() > 1) {
        close();
    }

    const Model::Id root = model.make(std::move(open.back().model));
    std::string line;
    analytics_engine::AppendJson(line, open.back().node);
    Require(line == model.json(root), "line differs from the model's encoding");
    model.expectSame(open.back().node, root);
    Require(nlohmann::json::accept(line), "line is not strict JSON");
    Require(nlohmann::ordered_json::parse(line).dump() == line, "line does not read back as itself (a repeated key?)");
    return 0;
}
