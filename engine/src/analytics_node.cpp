#include "Analytics/Analytics.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

struct AnalyticsNode::Child {
    std::string key;
    bool named = false;
    AnalyticsNode node;
};

// What a node's copies share: its children and a string value too long to be held in the node.
// Shared content is never changed: a node about to change content that another node also holds
// takes a private copy first, one level deep (the children stay shared).
struct AnalyticsNode::Payload {
    std::atomic<std::size_t> references{1};
    // A long string value; empty when the value (if any) is in the node.
    std::string text;
    // The children are those from index first on: removeFront only moves first forward, and
    // compacts once the removed ones make up half the list.
    std::vector<Child> children;
    std::size_t first = 0;
    union {
        std::size_t bytes = sizeof(Payload);
        // Once the last reference is gone: links payloads waiting to be freed, so that freeing
        // a tree needs no recursion.
        Payload* nextToFree;
    };

    Payload() = default;
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    static Payload* Acquire(Payload* payload) noexcept {
        if (payload != nullptr) {
            payload->references.fetch_add(1, std::memory_order_relaxed);
        }
        return payload;
    }

    // Drops one reference and tells whether it was the last. The acquire-release decrement makes
    // every use of the content on other threads happen before its free.
    static bool Dropped(Payload* payload) noexcept {
        return payload != nullptr && payload->references.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }

    // Frees the payloads of the list pending (linked by nextToFree) and every payload only they
    // kept, one at a time.
    static void Free(Payload* pending) noexcept {
        while (pending != nullptr) {
            Payload* current = pending;
            pending = current->nextToFree;
            current->ReleaseChildren(pending);
            delete current;
        }
    }

    static void Release(Payload* payload) noexcept {
        if (Dropped(payload)) {
            payload->nextToFree = nullptr;
            Free(payload);
        }
    }

    // Empties the child nodes from index from to index to (all of them by default), putting
    // the payloads that lost their last reference on pending.
    void ReleaseChildren(Payload*& pending, std::size_t from = 0, std::size_t to = SIZE_MAX) noexcept {
        const std::size_t end = to < children.size() ? to : children.size();
        for (std::size_t i = from; i < end; ++i) {
            Payload* child = std::exchange(children[i].node.payload_, nullptr);
            if (Dropped(child)) {
                child->nextToFree = pending;
                pending = child;
            }
        }
    }

    // The payload of the node whose payload pointer is slot, made the node's own before a
    // change: created when there is none, copied one level deep when another node shares it.
    static Payload& Own(Payload*& slot) {
        if (slot == nullptr) {
            slot = new Payload();
        } else if (slot->references.load(std::memory_order_acquire) != 1) {
            Payload* copy = new Payload();
            try {
                copy->text = slot->text;
                copy->children.reserve(slot->Count());
                copy->children.assign(slot->children.begin() + static_cast<std::ptrdiff_t>(slot->first),
                                      slot->children.end());
                copy->bytes = slot->bytes;
            } catch (...) {
                Release(copy);
                throw;
            }
            Release(std::exchange(slot, copy));
        }
        return *slot;
    }

    // What a child under key whose node holds nodeBytes adds to its parent's byteSize.
    static std::size_t SlotBytes(const std::string& key, std::size_t nodeBytes) {
        return sizeof(Child) + key.size() + nodeBytes;
    }

    // Appends held (moved out) under key to the payload at slot, made its own first. key may
    // live in the children that making it its own or growing the list replaces: it is copied
    // into the new child before either.
    static void AppendChild(Payload*& slot, bool named, const std::string& key, AnalyticsNode& held) {
        std::string ownKey(named ? key : std::string());
        Payload& own = Own(slot);
        MakeRoom(own.children);
        own.children.emplace_back();
        Child& child = own.children.back();
        child.key.swap(ownKey);
        child.named = named;
        child.node = std::move(held);
        own.bytes += SlotBytes(child.key, child.node.byteSize());
    }

    // Room for one child first (a deep chain of single children stays small), then for the four
    // an event's root has; doubling from there.
    static void MakeRoom(std::vector<Child>& list) {
        if (list.size() < list.capacity()) {
            return;
        }
        if (list.empty()) {
            list.reserve(1);
        } else if (list.size() < 4) {
            list.reserve(4);
        }
    }

    std::size_t Count() const { return children.size() - first; }

    Child& At(unsigned int index) {
        if (index >= Count()) {
            throw std::out_of_range("AnalyticsNode: no child at this index");
        }
        return children[first + index];
    }
};

namespace {

const std::string& EmptyString() {
    static const std::string empty;
    return empty;
}

// The longest string a std::string holds without an allocation of its own: such a value is
// kept in the node, and copying it costs no allocation either.
std::size_t InlineLength() {
    static const std::size_t length = std::string().capacity();
    return length;
}

} // namespace

AnalyticsNode::AnalyticsNode() : kind_(Kind::Empty), integer_(0), payload_(nullptr) {}

AnalyticsNode::AnalyticsNode(std::int64_t value) : kind_(Kind::Integer), integer_(value), payload_(nullptr) {}

AnalyticsNode::AnalyticsNode(const std::string& value) : kind_(Kind::String), integer_(0), payload_(nullptr) {
    if (value.size() <= InlineLength()) {
        string_ = value;
        return;
    }
    payload_ = new Payload();
    try {
        payload_->text = value;
        payload_->bytes += value.size();
    } catch (...) {
        delete payload_;
        throw;
    }
}

AnalyticsNode::AnalyticsNode(const AnalyticsNode& other)
    : kind_(other.kind_), integer_(other.integer_), string_(other.string_),
      payload_(Payload::Acquire(other.payload_)) {}

AnalyticsNode::AnalyticsNode(AnalyticsNode&& other) noexcept
    : kind_(std::exchange(other.kind_, Kind::Empty)), integer_(std::exchange(other.integer_, 0)),
      string_(std::move(other.string_)), payload_(std::exchange(other.payload_, nullptr)) {
    other.string_.clear();
}

AnalyticsNode& AnalyticsNode::operator=(const AnalyticsNode& other) {
    if (this != &other) {
        // string_ only ever holds a value short enough to be copied without an allocation.
        string_ = other.string_;
        kind_ = other.kind_;
        integer_ = other.integer_;
        Payload* kept = Payload::Acquire(other.payload_);
        Payload::Release(std::exchange(payload_, kept));
    }
    return *this;
}

AnalyticsNode& AnalyticsNode::operator=(AnalyticsNode&& other) noexcept {
    if (this != &other) {
        string_ = std::move(other.string_);
        other.string_.clear();
        kind_ = std::exchange(other.kind_, Kind::Empty);
        integer_ = std::exchange(other.integer_, 0);
        Payload::Release(std::exchange(payload_, std::exchange(other.payload_, nullptr)));
    }
    return *this;
}

AnalyticsNode::~AnalyticsNode() { Payload::Release(payload_); }

void AnalyticsNode::append(const AnalyticsNode& child) {
    // child may be this node or one of its children: it is held before anything changes.
    AnalyticsNode held(child);
    Payload::AppendChild(payload_, false, EmptyString(), held);
}

void AnalyticsNode::append(AnalyticsNode&& child) {
    AnalyticsNode held(std::move(child));
    Payload::AppendChild(payload_, false, EmptyString(), held);
}

void AnalyticsNode::append(const std::string& key, const AnalyticsNode& child) {
    AnalyticsNode held(child);
    Payload::AppendChild(payload_, true, key, held);
}

void AnalyticsNode::append(const std::string& key, AnalyticsNode&& child) {
    AnalyticsNode held(std::move(child));
    Payload::AppendChild(payload_, true, key, held);
}

unsigned int AnalyticsNode::size() const {
    return payload_ == nullptr ? 0u : static_cast<unsigned int>(payload_->Count());
}

bool AnalyticsNode::empty() const { return size() == 0; }

AnalyticsNode::Kind AnalyticsNode::kind() const { return kind_; }

std::int64_t AnalyticsNode::integerValue() const { return integer_; }

const std::string& AnalyticsNode::stringValue() const {
    return payload_ != nullptr && !payload_->text.empty() ? payload_->text : string_;
}

const AnalyticsNode& AnalyticsNode::childAt(unsigned int index) const {
    if (payload_ == nullptr) {
        throw std::out_of_range("AnalyticsNode: no child at this index");
    }
    return payload_->At(index).node;
}

bool AnalyticsNode::isNamedAt(unsigned int index) const {
    if (payload_ == nullptr) {
        throw std::out_of_range("AnalyticsNode: no child at this index");
    }
    return payload_->At(index).named;
}

const std::string& AnalyticsNode::keyAt(unsigned int index) const {
    if (payload_ == nullptr) {
        throw std::out_of_range("AnalyticsNode: no child at this index");
    }
    return payload_->At(index).key;
}

const AnalyticsNode* AnalyticsNode::find(const std::string& key) const {
    if (payload_ == nullptr) {
        return nullptr;
    }
    for (std::size_t i = payload_->first; i < payload_->children.size(); ++i) {
        const Child& child = payload_->children[i];
        if (child.named && child.key == key) {
            return &child.node;
        }
    }
    return nullptr;
}

std::size_t AnalyticsNode::byteSize() const { return string_.size() + (payload_ == nullptr ? 0 : payload_->bytes); }

AnalyticsNode AnalyticsNode::takeChild(unsigned int index) {
    if (index >= size()) {
        throw std::out_of_range("AnalyticsNode: no child at this index");
    }
    Payload& own = Payload::Own(payload_);
    AnalyticsNode taken(std::move(own.At(index).node));
    own.bytes -= taken.byteSize();
    return taken;
}

void AnalyticsNode::removeFront(unsigned int count) {
    if (count >= size()) {
        clear();
        return;
    }
    if (count == 0) {
        return;
    }
    Payload& own = Payload::Own(payload_);
    const std::size_t end = own.first + count;
    for (std::size_t i = own.first; i < end; ++i) {
        own.bytes -= Payload::SlotBytes(own.children[i].key, own.children[i].node.byteSize());
    }
    Payload* pending = nullptr;
    own.ReleaseChildren(pending, own.first, end);
    own.first = end;
    if (own.first * 2 >= own.children.size()) {
        own.children.erase(own.children.begin(), own.children.begin() + static_cast<std::ptrdiff_t>(own.first));
        own.first = 0;
    }
    Payload::Free(pending);
}

void AnalyticsNode::clear() {
    if (payload_ == nullptr) {
        return;
    }
    if (payload_->text.empty()) {
        Payload::Release(std::exchange(payload_, nullptr));
        return;
    }
    // A long string value stays.
    if (payload_->references.load(std::memory_order_acquire) != 1) {
        *this = AnalyticsNode(payload_->text);
        return;
    }
    Payload* pending = nullptr;
    payload_->ReleaseChildren(pending);
    payload_->children.clear();
    payload_->first = 0;
    payload_->bytes = sizeof(Payload) + payload_->text.size();
    Payload::Free(pending);
}

AnalyticsObjectData::AnalyticsObjectData() : rootNode(&root_) {}

AnalyticsObjectData::AnalyticsObjectData(const AnalyticsObjectData& other)
    : rootNode(&root_), root_(other.rootNode != nullptr ? *other.rootNode : AnalyticsNode()) {}

AnalyticsObjectData::AnalyticsObjectData(AnalyticsObjectData&& other) noexcept
    : rootNode(&root_), root_(other.rootNode != nullptr ? std::move(*other.rootNode) : AnalyticsNode()) {
    other.rootNode = nullptr;
}

AnalyticsObjectData& AnalyticsObjectData::operator=(const AnalyticsObjectData& other) {
    if (this != &other) {
        root_ = other.rootNode != nullptr ? *other.rootNode : AnalyticsNode();
        rootNode = &root_;
    }
    return *this;
}

AnalyticsObjectData& AnalyticsObjectData::operator=(AnalyticsObjectData&& other) noexcept {
    if (this != &other) {
        root_ = other.rootNode != nullptr ? std::move(*other.rootNode) : AnalyticsNode();
        rootNode = &root_;
        other.rootNode = nullptr;
    }
    return *this;
}

AnalyticsObjectData::~AnalyticsObjectData() = default;

IAnalyticsObject::IAnalyticsObject() = default;
IAnalyticsObject::IAnalyticsObject(const IAnalyticsObject& other) = default;
IAnalyticsObject& IAnalyticsObject::operator=(const IAnalyticsObject& other) = default;
IAnalyticsObject::~IAnalyticsObject() = default;
