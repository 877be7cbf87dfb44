/*
 * Checks that AnalyticsNode and AnalyticsObjectData behave as values: a copy shares nothing with
 * its source, and a move hands the tree over and leaves a source that can still be used. Most of
 * the checks build the tree of SampleTree, copy, move or change it, and compare the result through
 * ExpectSampleTree, so the two functions must be changed together.
 */
#include "Analytics/Analytics.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Covers both ways to append: the root's children have keys, while the child of tags has none, as
// in a list.
AnalyticsNode SampleTree() {
    AnalyticsNode tags;
    tags.append(AnalyticsNode(std::string("click")));
    AnalyticsNode root;
    root.append("action", AnalyticsNode(std::string("Print")));
    root.append("tags", tags);
    root.append("timestamp", AnalyticsNode(std::int64_t{42}));
    return root;
}

// A failed ASSERT here returns from this function only; the calling test goes on.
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

    // The three children of the sample and the one added to this copy. The source also ends with
    // four, its own addition included, so clearing the assigned node did not reach it.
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
    // The copy was taken before the append, so it holds just the first child and not itself.
    ASSERT_EQ(parent.childAt(1).size(), 1u);
    EXPECT_EQ(parent.childAt(1).childAt(0).stringValue(), "v");
    EXPECT_EQ(parent.childAt(2).stringValue(), "v");
}

TEST(AnalyticsNode, SelfAssignmentAndMoveKeepTheTree) {
    AnalyticsNode node = SampleTree();
    AnalyticsNode& alias = node;
    // Source and target are one object here, by copy and then by move: an assignment that cleared
    // its target first would lose the tree.
    node = static_cast<const AnalyticsNode&>(alias);
    ExpectSampleTree(node);
    node = std::move(alias);
    ExpectSampleTree(node);

    AnalyticsNode moved(std::move(node));
    ExpectSampleTree(moved);
    // A moved-from node is promised to be empty, which is more than a valid but unspecified state.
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
    // Asking for more than the three children left empties the node and is no error.
    node.removeFront(10);
    EXPECT_TRUE(node.empty());
}

TEST(AnalyticsObjectData, CopiesHoldTheirOwnTree) {
    AnalyticsObjectData original;
    *original.rootNode = SampleTree();

    AnalyticsObjectData copy(original);
    // Different pointers show that the tree itself was copied; with a shared root, the clear below
    // would empty the copies too.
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
    // Unlike a moved-from node, a moved-from object has no root at all, so rootNode must not be
    // dereferenced until the object is assigned again.
    EXPECT_EQ(source.rootNode, nullptr);

    // Copying a moved-from object gives an empty tree, not a null root.
    AnalyticsObjectData fromEmpty(source);
    ASSERT_NE(fromEmpty.rootNode, nullptr);
    EXPECT_TRUE(fromEmpty.rootNode->empty());

    // The target has a null root here, so the assignment has to give it a new tree rather than
    // copy into an existing one.
    source = moved;
    ExpectSampleTree(*source.rootNode);
    AnalyticsObjectData target;
    target = std::move(moved);
    ExpectSampleTree(*target.rootNode);
}

} // namespace
