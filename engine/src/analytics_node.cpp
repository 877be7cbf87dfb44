#include "Analytics/Analytics.h"

#include <utility>

struct AnalyticsNode::Child {
    bool named;
    std::string key;
    AnalyticsNode node;
};

AnalyticsNode::AnalyticsNode() : kind_(Kind::Empty), integer_(0) {}
AnalyticsNode::AnalyticsNode(std::int64_t value) : kind_(Kind::Integer), integer_(value) {}
AnalyticsNode::AnalyticsNode(const std::string& value) : kind_(Kind::String), integer_(0), string_(value) {}
AnalyticsNode::AnalyticsNode(const AnalyticsNode& other) = default;
AnalyticsNode::AnalyticsNode(AnalyticsNode&& other) noexcept
    : kind_(other.kind_), integer_(other.integer_), string_(std::move(other.string_)),
      children_(std::move(other.children_)) {
    other.kind_ = Kind::Empty;
    other.integer_ = 0;
    other.string_.clear();
    other.children_.clear();
}
AnalyticsNode& AnalyticsNode::operator=(const AnalyticsNode& other) {
    if (this != &other) {
        AnalyticsNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}
AnalyticsNode& AnalyticsNode::operator=(AnalyticsNode&& other) noexcept {
    if (this != &other) {
        kind_ = other.kind_;
        integer_ = other.integer_;
        string_ = std::move(other.string_);
        children_ = std::move(other.children_);
        other.kind_ = Kind::Empty;
        other.integer_ = 0;
        other.string_.clear();
        other.children_.clear();
    }
    return *this;
}
AnalyticsNode::~AnalyticsNode() = default;

void AnalyticsNode::append(const AnalyticsNode& child) { children_.push_back(Child{false, std::string(), child}); }
void AnalyticsNode::append(AnalyticsNode&& child) { children_.push_back(Child{false, std::string(), std::move(child)}); }
void AnalyticsNode::append(const std::string& key, const AnalyticsNode& child) {
    children_.push_back(Child{true, key, child});
}
void AnalyticsNode::append(const std::string& key, AnalyticsNode&& child) {
    children_.push_back(Child{true, key, std::move(child)});
}

unsigned int AnalyticsNode::size() const { return static_cast<unsigned int>(children_.size()); }
bool AnalyticsNode::empty() const { return children_.empty(); }

AnalyticsNode::Kind AnalyticsNode::kind() const { return kind_; }
std::int64_t AnalyticsNode::integerValue() const { return integer_; }
const std::string& AnalyticsNode::stringValue() const { return string_; }

const AnalyticsNode& AnalyticsNode::childAt(unsigned int index) const { return children_.at(index).node; }
bool AnalyticsNode::isNamedAt(unsigned int index) const { return children_.at(index).named; }
const std::string& AnalyticsNode::keyAt(unsigned int index) const { return children_.at(index).key; }

const AnalyticsNode* AnalyticsNode::find(const std::string& key) const {
    for (const Child& child : children_) {
        if (child.named && child.key == key) {
            return &child.node;
        }
    }
    return nullptr;
}

void AnalyticsNode::removeFront(unsigned int count) {
    if (count >= children_.size()) {
        children_.clear();
    } else {
        children_.erase(children_.begin(), children_.begin() + count);
    }
}
void AnalyticsNode::clear() { children_.clear(); }

AnalyticsObjectData::AnalyticsObjectData() : rootNode(new AnalyticsNode()) {}
AnalyticsObjectData::AnalyticsObjectData(const AnalyticsObjectData& other)
    : rootNode(other.rootNode ? new AnalyticsNode(*other.rootNode) : new AnalyticsNode()) {}
AnalyticsObjectData::AnalyticsObjectData(AnalyticsObjectData&& other) noexcept : rootNode(other.rootNode) {
    other.rootNode = nullptr;
}
AnalyticsObjectData& AnalyticsObjectData::operator=(const AnalyticsObjectData& other) {
    if (this != &other) {
        AnalyticsNode* copy = other.rootNode ? new AnalyticsNode(*other.rootNode) : new AnalyticsNode();
        delete rootNode;
        rootNode = copy;
    }
    return *this;
}
AnalyticsObjectData& AnalyticsObjectData::operator=(AnalyticsObjectData&& other) noexcept {
    if (this != &other) {
        delete rootNode;
        rootNode = other.rootNode;
        other.rootNode = nullptr;
    }
    return *this;
}
AnalyticsObjectData::~AnalyticsObjectData() { delete rootNode; }

IAnalyticsObject::IAnalyticsObject() = default;
IAnalyticsObject::IAnalyticsObject(const IAnalyticsObject& other) = default;
IAnalyticsObject& IAnalyticsObject::operator=(const IAnalyticsObject& other) = default;
IAnalyticsObject::~IAnalyticsObject() = default;
