// The event tree and the object data that holds one: copies independent of their source,
// changes, sizes, room made ahead, trees that cross threads and trees a million levels deep.

#include "Analytics/Analytics.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

AnalyticsNode SampleTree() {
    AnalyticsNode tags;
    tags.append(AnalyticsNode(std::string("click")));
    AnalyticsNode root;
    root.append("action", AnalyticsNode(std::string("Print")));
    root.append("tags", tags);
    root.append("timestamp", AnalyticsNode(std::int64_t{42}));
    return root;
}

void ExpectSampleTree(const AnalyticsNode& root) {
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root.keyAt(0), "action");
    EXPECT_EQ(root.childAt(0).stringValue(), "Print");
    ASSERT_NE(root.find("tags"), nullptr);
    ASSERT_EQ(root.find("tags")->size(), 1u);
    EXPECT_FALSE(root.find("tags")->isNamedAt(0));
    EXPECT_EQ(root.find("tags")->childAt(0).stringValue(), "click");
    EXPECT_EQ(root.find("timestamp")->kind(), AnalyticsNode::Kind::Integer);
    EXPECT_EQ(root.find("timestamp")->integerValue(), 42);
}

TEST(AnalyticsNode, CopiesAreIndependentOfTheirSource) {
    AnalyticsNode original = SampleTree();
    AnalyticsNode copy(original);
    AnalyticsNode assigned;
    assigned.append(AnalyticsNode(std::string("old")));
    assigned = original;

    copy.append("extra", AnalyticsNode(std::string("x")));
    assigned.clear();
    original.append("later", AnalyticsNode(std::int64_t{1}));

    ASSERT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy.find("later"), nullptr);
    EXPECT_TRUE(assigned.empty());
    ASSERT_EQ(original.size(), 4u);
    EXPECT_EQ(original.find("extra"), nullptr);
}

TEST(AnalyticsNode, AppendingCopiesTheChild) {
    AnalyticsNode child(std::string("v"));
    AnalyticsNode parent;
    parent.append("k", child);
    child = AnalyticsNode(std::int64_t{5});
    EXPECT_EQ(parent.childAt(0).kind(), AnalyticsNode::Kind::String);

    // A node appended to itself, or one of its own children appended again, is copied first.
    parent.append(parent);
    parent.append(parent.childAt(0));
    ASSERT_EQ(parent.size(), 3u);
    ASSERT_EQ(parent.childAt(1).size(), 1u);
    EXPECT_EQ(parent.childAt(1).childAt(0).stringValue(), "v");
    EXPECT_EQ(parent.childAt(2).stringValue(), "v");
}

TEST(AnalyticsNode, SelfAssignmentAndMoveKeepTheTree) {
    AnalyticsNode node = SampleTree();
    AnalyticsNode& alias = node;
    node = static_cast<const AnalyticsNode&>(alias);
    ExpectSampleTree(node);
    node = std::move(alias);
    ExpectSampleTree(node);

    AnalyticsNode moved(std::move(node));
    ExpectSampleTree(moved);
    EXPECT_TRUE(node.empty());
    EXPECT_EQ(node.kind(), AnalyticsNode::Kind::Empty);

    AnalyticsNode target(std::string("s"));
    target = std::move(moved);
    ExpectSampleTree(target);
}

TEST(AnalyticsNode, RemoveFrontDropsTheOldest) {
    AnalyticsNode node;
    for (std::int64_t i = 0; i < 5; ++i) {
        node.append(AnalyticsNode(i));
    }
    node.removeFront(2);
    ASSERT_EQ(node.size(), 3u);
    EXPECT_EQ(node.childAt(0).integerValue(), 2);
    node.removeFront(10);
    EXPECT_TRUE(node.empty());
}

AnalyticsNode Str(const std::string& value) { return AnalyticsNode(value); }

// A change made to one of two copies of the sample tree, and what the changed copy then holds.
struct ChangeCase {
    const char* name;
    std::function<void(AnalyticsNode&)> change;
    std::function<void(const AnalyticsNode&)> expectChanged;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

const ChangeCase kChangeCases[] = {
    {"append_unnamed", [](AnalyticsNode& n) { n.append(Str("x")); },
     [](const AnalyticsNode& n) {
         ASSERT_EQ(n.size(), 4u);
         EXPECT_FALSE(n.isNamedAt(3));
         EXPECT_EQ(n.childAt(3).stringValue(), "x");
     }},
    {"append_named", [](AnalyticsNode& n) { n.append("k", Str("x")); },
     [](const AnalyticsNode& n) {
         ASSERT_EQ(n.size(), 4u);
         EXPECT_EQ(n.keyAt(3), "k");
     }},
    {"remove_front", [](AnalyticsNode& n) { n.removeFront(1); },
     [](const AnalyticsNode& n) {
         ASSERT_EQ(n.size(), 2u);
         EXPECT_EQ(n.keyAt(0), "tags");
     }},
    {"clear", [](AnalyticsNode& n) { n.clear(); }, [](const AnalyticsNode& n) { EXPECT_TRUE(n.empty()); }},
    {"take_child", [](AnalyticsNode& n) { EXPECT_EQ(n.takeChild(1).size(), 1u); },
     [](const AnalyticsNode& n) {
         ASSERT_EQ(n.size(), 3u);
         EXPECT_EQ(n.keyAt(1), "tags");
         EXPECT_TRUE(n.childAt(1).empty());
     }},
    // The grandchildren stay shared after the copy of the first level: changing a child taken out
    // of one copy must not reach the other.
    {"change_a_taken_grandchild",
     [](AnalyticsNode& n) {
         AnalyticsNode tags = n.takeChild(1);
         tags.append(Str("more"));
         tags.removeFront(1);
         n.append("tags2", tags);
     },
     [](const AnalyticsNode& n) {
         ASSERT_EQ(n.size(), 4u);
         ASSERT_EQ(n.childAt(3).size(), 1u);
         EXPECT_EQ(n.childAt(3).childAt(0).stringValue(), "more");
     }},
    {"assign_another_tree", [](AnalyticsNode& n) { n = Str("other"); },
     [](const AnalyticsNode& n) {
         EXPECT_EQ(n.kind(), AnalyticsNode::Kind::String);
         EXPECT_TRUE(n.empty());
     }},
};

class NodeChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(NodeChange, ShowsOnlyInTheChangedCopy) {
    const ChangeCase& c = GetParam();
    AnalyticsNode original = SampleTree();
    AnalyticsNode copy = original;
    c.change(copy);
    ExpectSampleTree(original);
    c.expectChanged(copy);

    AnalyticsNode kept = original;
    c.change(original);
    ExpectSampleTree(kept);
    c.expectChanged(original);
}

INSTANTIATE_TEST_SUITE_P(Changes, NodeChange, ::testing::ValuesIn(kChangeCases), vektest::CaseName());

TEST(AnalyticsNode, TakeChildMovesTheChildOutAndKeepsItsPlace) {
    AnalyticsNode root = SampleTree();
    const AnalyticsNode tags = root.takeChild(1);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags.childAt(0).stringValue(), "click");
    ASSERT_EQ(root.size(), 3u);
    EXPECT_TRUE(root.isNamedAt(1));
    EXPECT_EQ(root.childAt(1).kind(), AnalyticsNode::Kind::Empty);
    EXPECT_EQ(root.find("timestamp")->integerValue(), 42);
    EXPECT_THROW(root.takeChild(3), std::out_of_range);
    EXPECT_THROW(AnalyticsNode().takeChild(0), std::out_of_range);
}

// byteSize is kept up to date change by change; a tree changed into some content must report
// what a tree built with that content directly reports.
TEST(AnalyticsNode, ByteSizeMatchesATreeBuiltWithTheSameContent) {
    const std::string longText(1000, 'x');
    const std::string longKey(300, 'k');
    EXPECT_EQ(AnalyticsNode().byteSize(), 0u);
    EXPECT_GE(Str(longText).byteSize(), longText.size());
    EXPECT_GT(Str(longText).byteSize(), Str("").byteSize());

    AnalyticsNode changed;
    for (int i = 0; i < 5; ++i) {
        changed.append(longKey, Str(longText + std::to_string(i)));
    }
    AnalyticsNode whole = changed;
    EXPECT_GE(changed.byteSize(), 5 * (longKey.size() + longText.size()));
    changed.removeFront(2);
    AnalyticsNode taken = changed.takeChild(1);
    EXPECT_EQ(taken.byteSize(), Str(longText + "3").byteSize());

    AnalyticsNode built;
    built.append(longKey, Str(longText + "2"));
    built.append(longKey, AnalyticsNode());
    built.append(longKey, Str(longText + "4"));
    EXPECT_EQ(changed.byteSize(), built.byteSize());

    AnalyticsNode parent;
    parent.append(whole);
    parent.append("k", changed);
    EXPECT_GT(parent.byteSize(), whole.byteSize() + changed.byteSize());

    AnalyticsNode value(std::string("v"));
    value.append(whole);
    value.clear();
    EXPECT_EQ(value.byteSize(), Str("v").byteSize());
    whole.clear();
    EXPECT_EQ(whole.byteSize(), 0u);
}

// Many removals from the front, with copies taken in between, leave the right children and keep
// the copies whole.
TEST(AnalyticsNode, RepeatedRemoveFrontKeepsOrderAndCopies) {
    constexpr std::int64_t kCount = 1000;
    AnalyticsNode node;
    for (std::int64_t i = 0; i < kCount; ++i) {
        node.append(AnalyticsNode(i));
    }
    std::vector<AnalyticsNode> copies;
    for (std::int64_t removed = 1; removed < kCount; ++removed) {
        node.removeFront(1);
        ASSERT_EQ(node.size(), static_cast<unsigned int>(kCount - removed));
        ASSERT_EQ(node.childAt(0).integerValue(), removed);
        ASSERT_EQ(node.childAt(node.size() - 1).integerValue(), kCount - 1);
        if (removed % 100 == 0) {
            copies.push_back(node);
        }
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::int64_t removed = static_cast<std::int64_t>(i + 1) * 100;
        ASSERT_EQ(copies[i].size(), static_cast<unsigned int>(kCount - removed)) << i;
        EXPECT_EQ(copies[i].childAt(0).integerValue(), removed) << i;
    }
}

// Copies of one tree are made, changed and destroyed on several threads at once (the engine's
// writer frees events that client threads built). Run under TSan, a plain reference count fails.
TEST(AnalyticsNode, CopiesOfOneTreeCrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    const AnalyticsNode shared = SampleTree();
    std::vector<AnalyticsNode> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, &results, t] {
            AnalyticsNode mine;
            for (int round = 0; round < kRounds; ++round) {
                AnalyticsNode copy = shared;
                AnalyticsNode tags = copy.takeChild(1);
                tags.append(AnalyticsNode(std::int64_t{round}));
                copy.append("tags", tags);
                mine.append(copy);
                if (mine.size() > 10) {
                    mine.removeFront(5);
                }
            }
            results[static_cast<std::size_t>(t)] = mine;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ExpectSampleTree(shared);
    for (const AnalyticsNode& mine : results) {
        ASSERT_GT(mine.size(), 0u);
        const AnalyticsNode& last = mine.childAt(mine.size() - 1);
        ASSERT_EQ(last.size(), 4u);
        ASSERT_EQ(last.childAt(3).size(), 2u);
        EXPECT_EQ(last.childAt(3).childAt(1).integerValue(), kRounds - 1);
        EXPECT_TRUE(last.childAt(1).empty());
    }
}

// Room made ahead changes nothing that shows: not the children, not a copy sharing them, not
// the byteSize.
TEST(AnalyticsNode, ReserveKeepsContentAndCopies) {
    AnalyticsNode list;
    list.append(Str("a"));
    const AnalyticsNode copy = list;
    list.reserve(300);
    for (int i = 0; i < 299; ++i) {
        list.append(AnalyticsNode(std::int64_t{i}));
    }
    list.reserve(2);
    AnalyticsNode fresh;
    fresh.append(Str("a"));
    for (int i = 0; i < 299; ++i) {
        fresh.append(AnalyticsNode(std::int64_t{i}));
    }
    ASSERT_EQ(list.size(), 300u);
    EXPECT_EQ(list.childAt(0).stringValue(), "a");
    EXPECT_EQ(list.childAt(299).integerValue(), 298);
    EXPECT_EQ(list.byteSize(), fresh.byteSize());
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy.childAt(0).stringValue(), "a");
}

// Trees keep their memory after the thread that built them has ended, and are freed on other
// threads; lists built in turns, and lists long enough to leave the building thread's memory,
// keep every item in order.
TEST(AnalyticsNode, TreesOutliveTheThreadThatBuiltThem) {
    constexpr int kBuilders = 6;
    constexpr int kItems = 700;
    const std::string longText(100, 'x');
    std::vector<std::vector<AnalyticsNode>> built(kBuilders);
    std::vector<std::thread> builders;
    for (int b = 0; b < kBuilders; ++b) {
        builders.emplace_back([&built, &longText, b] {
            AnalyticsNode even;
            AnalyticsNode odd;
            for (int i = 0; i < kItems; ++i) {
                (i % 2 == 0 ? even : odd).append(AnalyticsNode(std::int64_t{i}));
                built[static_cast<std::size_t>(b)].push_back(SampleTree());
            }
            AnalyticsNode lists;
            lists.append("even", even);
            lists.append("odd", odd);
            lists.append("text", AnalyticsNode(longText));
            built[static_cast<std::size_t>(b)].push_back(lists);
        });
    }
    for (std::thread& thread : builders) {
        thread.join();
    }
    std::vector<std::thread> freers;
    std::vector<int> intact(kBuilders, 0);
    for (int b = 0; b < kBuilders; ++b) {
        freers.emplace_back([&built, &intact, &longText, b] {
            std::vector<AnalyticsNode> trees = std::move(built[static_cast<std::size_t>(b)]);
            const AnalyticsNode& lists = trees.back();
            bool ok = lists.find("text") != nullptr && lists.find("text")->stringValue() == longText;
            for (unsigned int i = 0; i < kItems && ok; ++i) {
                const AnalyticsNode* list = lists.find(i % 2 == 0 ? "even" : "odd");
                ok = list != nullptr && list->size() == kItems / 2 && list->childAt(i / 2).integerValue() == i;
            }
            for (std::size_t t = 0; t + 1 < trees.size() && ok; ++t) {
                ok = trees[t].size() == 3 && trees[t].childAt(0).stringValue() == "Print";
            }
            intact[static_cast<std::size_t>(b)] = ok ? 1 : 0;
        });
    }
    for (std::thread& thread : freers) {
        thread.join();
    }
    for (int b = 0; b < kBuilders; ++b) {
        EXPECT_EQ(intact[static_cast<std::size_t>(b)], 1) << "builder " << b;
    }
}

// How many levels a chain of single children has below node.
std::size_t DepthBelow(const AnalyticsNode& node) {
    std::size_t depth = 0;
    for (const AnalyticsNode* level = &node; level->size() == 1; level = &level->childAt(0)) {
        ++depth;
    }
    return depth;
}

// A million levels made through the node's interface are copied, changed through a copy and
// freed (in either order) without running out of stack.
TEST(AnalyticsNode, DeepTreesAreCopiedChangedAndFreed) {
    constexpr std::size_t kDepth = 1000000;
    AnalyticsNode deep(std::string("leaf"));
    for (std::size_t i = 0; i < kDepth; ++i) {
        AnalyticsNode parent;
        parent.append("k", deep);
        deep = std::move(parent);
    }
    AnalyticsNode copy = deep;
    AnalyticsNode inner = copy.takeChild(0);
    inner.append(Str("beside"));
    copy.append("k", inner);
    EXPECT_EQ(DepthBelow(deep), kDepth);
    EXPECT_EQ(DepthBelow(copy.childAt(1)), 0u);
    EXPECT_EQ(DepthBelow(copy.childAt(1).childAt(0)), kDepth - 2);

    deep = AnalyticsNode();
    EXPECT_EQ(DepthBelow(copy.childAt(1).childAt(0)), kDepth - 2);
    copy.clear();
    EXPECT_TRUE(copy.empty());
}

TEST(AnalyticsObjectData, CopiesHoldTheirOwnTree) {
    AnalyticsObjectData original;
    *original.rootNode = SampleTree();

    AnalyticsObjectData copy(original);
    ASSERT_NE(copy.rootNode, original.rootNode);
    ExpectSampleTree(*copy.rootNode);

    AnalyticsObjectData assigned;
    assigned = original;
    ASSERT_NE(assigned.rootNode, original.rootNode);
    original.rootNode->clear();
    ExpectSampleTree(*copy.rootNode);
    ExpectSampleTree(*assigned.rootNode);

    const AnalyticsObjectData& alias = assigned;
    assigned = alias;
    ExpectSampleTree(*assigned.rootNode);
}

TEST(AnalyticsObjectData, MovedFromObjectsCanBeAssignedAndCopied) {
    AnalyticsObjectData source;
    *source.rootNode = SampleTree();
    AnalyticsObjectData moved(std::move(source));
    ExpectSampleTree(*moved.rootNode);
    EXPECT_EQ(source.rootNode, nullptr);

    // Copying a moved-from object gives an empty tree, not a null root.
    AnalyticsObjectData fromEmpty(source);
    ASSERT_NE(fromEmpty.rootNode, nullptr);
    EXPECT_TRUE(fromEmpty.rootNode->empty());

    source = moved;
    ExpectSampleTree(*source.rootNode);
    AnalyticsObjectData target;
    target = std::move(moved);
    ExpectSampleTree(*target.rootNode);
}

} // namespace
