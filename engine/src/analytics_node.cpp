#include "Analytics/Analytics.h"

#include "node_memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

// The rare paths of the hot ones stay out of line, so that the hot ones stay small.
#if defined(_MSC_VER)
#define ANALYTICS_NOINLINE __declspec(noinline)
#else
#define ANALYTICS_NOINLINE __attribute__((noinline))
#endif

struct AnalyticsNode::Child {
    std::string key;
    bool named;
    AnalyticsNode node;

    Child(std::string&& childKey, bool isNamed, AnalyticsNode&& childNode) noexcept
        : key(std::move(childKey)), named(isNamed), node(std::move(childNode)) {}
    Child(const std::string& childKey, bool isNamed, const AnalyticsNode& childNode)
        : key(isNamed ? childKey : std::string()), named(isNamed), node(childNode) {}
};

// What a node's copies share: its children and a string value too long to be held in the node.
// Shared content is never changed: a node about to change content that another node also holds
// takes a private copy first, one level deep (the children stay shared).
//
// The children live in the payload's own block, right after it, in places of which those from
// first to end hold a child: so a node with children is one block, carved from the building
// thread's chunk (node_memory.h), and a full list moves to a larger block.
struct AnalyticsNode::Payload {
    // How many siblings ahead Free fetches a block: far enough for memory to answer while the
    // subtrees between are freed.
    static constexpr std::uint32_t kFreeAhead = 4;
    // How many cache lines of such a block and the blocks after it are fetched.
    static constexpr int kFreeLines = 16;

    std::atomic<std::size_t> references{1};
    // A long string value; empty when the value (if any) is in the node.
    std::string text;
    std::uint32_t places;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    union {
        std::size_t bytes = sizeof(Payload);
        // Once the last reference is gone: links payloads waiting to be freed, so that freeing
        // a tree needs no recursion.
        Payload* nextToFree;
    };

    explicit Payload(std::uint32_t placeCount) noexcept : places(placeCount) {}
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    Child* Slots() noexcept { return reinterpret_cast<Child*>(this + 1); }
    const Child* Slots() const noexcept { return reinterpret_cast<const Child*>(this + 1); }

    static Payload* Create(std::size_t placeCount) {
        static_assert(sizeof(Payload) % alignof(Child) == 0, "children follow the payload");
        static_assert(alignof(Payload) <= 8 && alignof(Child) <= 8, "node blocks are aligned to 8");
        if (placeCount > UINT32_MAX) {
            throw std::length_error("AnalyticsNode: too many children");
        }
        void* memory = analytics_engine::AllocateNodeBlock(sizeof(Payload) + placeCount * sizeof(Child));
        return new (memory) Payload(static_cast<std::uint32_t>(placeCount));
    }

    // Destroys the payload and its children (whose payloads are released already) and frees
    // its block.
    static void Destroy(Payload* payload) noexcept {
        Child* slots = payload->Slots();
        for (std::uint32_t i = payload->first; i < payload->end; ++i) {
            slots[i].~Child();
        }
        payload->~Payload();
        analytics_engine::FreeNodeBlock(payload);
    }

    static Payload* Acquire(Payload* payload) noexcept {
        if (payload != nullptr) {
            payload->references.fetch_add(1, std::memory_order_relaxed);
        }
        return payload;
    }

    // Drops one reference and tells whether it was the last. The acquire-release decrement makes
    // every use of the content on other threads happen before its free. A sole reference needs
    // no decrement: no other node holds the payload, so none can copy it meanwhile, and the
    // acquire load orders the free after the other holders' last decrements.
    static bool Dropped(Payload* payload) noexcept {
        return payload != nullptr && (payload->references.load(std::memory_order_acquire) == 1 ||
                                      payload->references.fetch_sub(1, std::memory_order_acq_rel) == 1);
    }

    // Frees the payloads of the list pending (linked by nextToFree) and every payload only they
    // kept, depth first and without recursion: pending is a stack, and a payload on it keeps in
    // first how far its children are released. So each child's subtree is freed right after the
    // child is reached, while its memory is fresh in the cache, and the blocks of the siblings
    // that come next are fetched meanwhile.
    static void Free(Payload* pending) noexcept {
        while (pending != nullptr) {
            Payload* current = pending;
            if (current->first == current->end) {
                pending = current->nextToFree;
                Destroy(current);
                continue;
            }
            Child* slots = current->Slots();
            const std::uint32_t index = current->first++;
            // The places ahead first, then the blocks they point to, fetched a step earlier. A
            // subtree's blocks were carved one after the other, so the lines after a block are
            // most likely its children's.
            if (index + 2 * kFreeAhead < current->end) {
                analytics_engine::PrefetchLines(slots + index + 2 * kFreeAhead, 2);
            }
            if (index + kFreeAhead < current->end) {
                analytics_engine::PrefetchLines(slots[index + kFreeAhead].node.payload_, kFreeLines);
            }
            Payload* child = std::exchange(slots[index].node.payload_, nullptr);
            slots[index].~Child();
            if (Dropped(child)) {
                child->nextToFree = current;
                pending = child;
            }
        }
    }

    static void Release(Payload* payload) noexcept {
        if (Dropped(payload)) {
            payload->nextToFree = nullptr;
            Free(payload);
        }
    }

    // Empties the child nodes of the places from to to, putting the payloads that lost their
    // last reference on pending.
    void ReleaseChildren(Payload*& pending, std::uint32_t from, std::uint32_t to) noexcept {
        Child* slots = Slots();
        for (std::uint32_t i = from; i < to; ++i) {
            Payload* child = std::exchange(slots[i].node.payload_, nullptr);
            if (Dropped(child)) {
                child->nextToFree = pending;
                pending = child;
            }
        }
    }

    bool Shared() const noexcept { return references.load(std::memory_order_acquire) != 1; }

    // A payload of placeCount places with source's content: its children copied, or moved when
    // source is this node's own and about to be freed.
    static Payload* CopyOf(Payload& source, std::size_t placeCount, bool move) {
        Payload* copy = Create(placeCount);
        try {
            if (!source.text.empty()) {
                if (move) {
                    copy->text.swap(source.text);
                } else {
                    copy->text = source.text;
                }
            }
            Child* from = source.Slots();
            Child* to = copy->Slots();
            for (std::uint32_t i = source.first; i < source.end; ++i) {
                if (move) {
                    new (to + copy->end) Child(std::move(from[i]));
                } else {
                    new (to + copy->end) Child(from[i]);
                }
                ++copy->end;
            }
            copy->bytes = source.bytes;
        } catch (...) {
            Release(copy);
            throw;
        }
        return copy;
    }

    // The payload of the node whose payload pointer is slot, made the node's own before a
    // change: created when there is none, copied one level deep when another node shares it.
    static Payload& Own(Payload*& slot) {
        if (slot == nullptr) {
            slot = Create(0);
        } else if (slot->Shared()) {
            Release(std::exchange(slot, CopyOf(*slot, slot->Count(), false)));
        }
        return *slot;
    }

    // As Own, and with a free place at the end for child.
    static Payload& OwnWithRoom(Payload*& slot, const AnalyticsNode& child) {
        Payload* payload = slot;
        if (payload != nullptr && payload->end < payload->places && !payload->Shared()) {
            return *payload;
        }
        return MakeRoom(slot, child.payload_ == nullptr ? 4 : 1);
    }

    // OwnWithRoom when the payload is missing, shared or full. A node's first child gets it
    // firstPlaces: four when it is a leaf, for the members of an object or the items of a list
    // (an event's root has four, its tag list as many), else one (a deep chain of single
    // children stays small); then four, doubling from there.
    ANALYTICS_NOINLINE static Payload& MakeRoom(Payload*& slot, std::size_t firstPlaces) {
        if (slot == nullptr) {
            slot = Create(firstPlaces);
            return *slot;
        }
        const bool shared = slot->Shared();
        const std::size_t count = slot->Count();
        if (!shared && count * 2 <= slot->places && slot->first > 0) {
            slot->Compact();
            return *slot;
        }
        const std::size_t placeCount = count == 0 ? 1 : count < 4 ? 4 : count * 2;
        // A list built without pause (an array's items) grows where it lies.
        if (!shared && slot->first == 0 &&
            analytics_engine::ExtendNodeBlock(slot, sizeof(Payload) + placeCount * sizeof(Child))) {
            slot->places = static_cast<std::uint32_t>(placeCount);
            return *slot;
        }
        Release(std::exchange(slot, CopyOf(*slot, placeCount, !shared)));
        return *slot;
    }

    // Moves the children to the front of the places.
    void Compact() noexcept {
        Child* slots = Slots();
        const std::uint32_t count = end - first;
        // Each place written to is empty by then: before first, or already moved from.
        for (std::uint32_t i = 0; i < count; ++i) {
            new (slots + i) Child(std::move(slots[first + i]));
            slots[first + i].~Child();
        }
        first = 0;
        end = count;
    }

    // What a child under key whose node holds nodeBytes adds to its parent's byteSize.
    static std::size_t SlotBytes(const std::string& key, std::size_t nodeBytes) {
        return sizeof(Child) + key.size() + nodeBytes;
    }

    // Whether address lies in the block of payload: in the payload or in one of its places.
    static bool Holds(const Payload* payload, const void* address) {
        if (payload == nullptr) {
            return false;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        const auto begin = reinterpret_cast<std::uintptr_t>(payload);
        const auto end = reinterpret_cast<std::uintptr_t>(payload->Slots() + payload->places);
        return at >= begin && at < end;
    }

    // Appends child under key (or unnamed) to the payload at slot, made its own first. When key
    // or child lies in the payload that this may move or free (child may even be the node
    // itself), both are copied before anything changes; else they are copied into their place.
    static void AppendChild(Payload*& slot, const AnalyticsNode* self, bool named, const std::string& key,
                            const AnalyticsNode& child) {
        if (&child == self || Holds(slot, &child) || Holds(slot, &key)) {
            std::string heldKey(named ? key : std::string());
            AnalyticsNode held(child);
            AppendChild(slot, named, std::move(heldKey), std::move(held));
            return;
        }
        Payload& own = OwnWithRoom(slot, child);
        const Child* placed = new (own.Slots() + own.end) Child(key, named, child);
        ++own.end;
        own.bytes += SlotBytes(placed->key, placed->node.byteSize());
    }

    // Appends a child made of childKey and childNode, both moved in.
    static void AppendChild(Payload*& slot, bool named, std::string&& childKey, AnalyticsNode&& childNode) {
        Payload& own = OwnWithRoom(slot, childNode);
        const Child* placed = new (own.Slots() + own.end) Child(std::move(childKey), named, std::move(childNode));
        ++own.end;
        own.bytes += SlotBytes(placed->key, placed->node.byteSize());
    }

    std::uint32_t Count() const { return end - first; }

    Child& At(unsigned int index) {
        if (index >= Count()) {
            throw std::out_of_range("AnalyticsNode: no child at this index");
        }
        return Slots()[first + index];
    }
    const Child& At(unsigned int index) const {
        if (index >= Count()) {
            throw std::out_of_range("AnalyticsNode: no child at this index");
        }
        return Slots()[first + index];
    }
};

namespace {

const std::string kEmpty;

// The longest string a std::string holds without an allocation of its own: such a value is
// kept in the node, and copying it costs no allocation either.
const std::size_t kInlineLength = std::string().capacity();

} // namespace

AnalyticsNode::AnalyticsNode() : kind_(Kind::Empty), integer_(0), payload_(nullptr) {}

AnalyticsNode::AnalyticsNode(std::int64_t value) : kind_(Kind::Integer), integer_(value), payload_(nullptr) {}

AnalyticsNode::AnalyticsNode(const std::string& value)
    : kind_(Kind::String), integer_(0), string_(value.size() <= kInlineLength ? value : std::string()),
      payload_(nullptr) {
    if (value.size() <= kInlineLength) {
        return;
    }
    payload_ = Payload::Create(0);
    try {
        payload_->text = value;
        payload_->bytes += value.size();
    } catch (...) {
        Payload::Release(std::exchange(payload_, nullptr));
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

void AnalyticsNode::append(const AnalyticsNode& child) { Payload::AppendChild(payload_, this, false, kEmpty, child); }

void AnalyticsNode::append(AnalyticsNode&& child) {
    AnalyticsNode held(std::move(child));
    Payload::AppendChild(payload_, false, std::string(), std::move(held));
}

void AnalyticsNode::append(const std::string& key, const AnalyticsNode& child) {
    Payload::AppendChild(payload_, this, true, key, child);
}

void AnalyticsNode::append(const std::string& key, AnalyticsNode&& child) {
    // key may live in this node's children, which growing the list moves.
    std::string heldKey(key);
    AnalyticsNode held(std::move(child));
    Payload::AppendChild(payload_, true, std::move(heldKey), std::move(held));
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
    const Child* slots = payload_->Slots();
    for (std::uint32_t i = payload_->first; i < payload_->end; ++i) {
        const Child& child = slots[i];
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
    Child* slots = own.Slots();
    const std::uint32_t end = own.first + count;
    for (std::uint32_t i = own.first; i < end; ++i) {
        own.bytes -= Payload::SlotBytes(slots[i].key, slots[i].node.byteSize());
    }
    Payload* pending = nullptr;
    own.ReleaseChildren(pending, own.first, end);
    for (std::uint32_t i = own.first; i < end; ++i) {
        slots[i].~Child();
    }
    own.first = end;
    if (own.first * 2 >= own.end) {
        own.Compact();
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
    if (payload_->Shared()) {
        *this = AnalyticsNode(payload_->text);
        return;
    }
    Payload* pending = nullptr;
    payload_->ReleaseChildren(pending, payload_->first, payload_->end);
    Child* slots = payload_->Slots();
    for (std::uint32_t i = payload_->first; i < payload_->end; ++i) {
        slots[i].~Child();
    }
    payload_->first = 0;
    payload_->end = 0;
    payload_->bytes = sizeof(Payload) + payload_->text.size();
    Payload::Free(pending);
}

void AnalyticsNode::reserve(unsigned int count) {
    if (payload_ == nullptr) {
        payload_ = Payload::Create(count);
        return;
    }
    const bool shared = payload_->Shared();
    if (!shared && payload_->places - payload_->first >= count) {
        return;
    }
    const std::size_t placeCount = count > payload_->Count() ? count : payload_->Count();
    Payload::Release(std::exchange(payload_, Payload::CopyOf(*payload_, placeCount, !shared)));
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
