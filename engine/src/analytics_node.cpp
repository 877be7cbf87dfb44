#include "Analytics/Analytics.h"

#include "node_access.h"
#include "node_memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

// The rare paths of the hot ones stay out of line, so that the hot ones stay small; the steps
// of a copy go inline into every append.
#if defined(_MSC_VER)
#define ANALYTICS_NOINLINE __declspec(noinline)
#define ANALYTICS_INLINE __forceinline
#else
#define ANALYTICS_NOINLINE __attribute__((noinline))
#define ANALYTICS_INLINE inline __attribute__((always_inline))
#endif

namespace {

const std::string kEmpty;

// The longest string a std::string holds without an allocation of its own: such a value is
// kept in the node, and copying it costs no allocation either.
const std::size_t kInlineLength = std::string().capacity();

// Drops one reference and tells whether it was the last. The acquire-release decrement makes
// every use of the content on other threads happen before its free. A sole reference needs no
// decrement: no other node holds the content, so none can copy it meanwhile, and the acquire
// load orders the free after the other holders' last decrements.
bool DropReference(std::atomic<std::size_t>& references) noexcept {
    return references.load(std::memory_order_acquire) == 1 || references.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

} // namespace

// A string value too long to be held in the node, shared by the node's copies and never changed.
struct AnalyticsNode::Text {
    std::atomic<std::size_t> references{1};
    std::string value;

    explicit Text(const std::string& text) : value(text) {}

    static Text* Create(const std::string& text) {
        void* memory = analytics_engine::AllocateNodeBlock(sizeof(Text));
        try {
            return new (memory) Text(text);
        } catch (...) {
            analytics_engine::FreeNodeBlock(memory);
            throw;
        }
    }

    static Text* Acquire(Text* text) noexcept {
        text->references.fetch_add(1, std::memory_order_relaxed);
        return text;
    }

    static void Release(Text* text) noexcept {
        if (DropReference(text->references)) {
            text->~Text();
            analytics_engine::FreeNodeBlock(text);
        }
    }
};

// The value's share of a node's operations; the children's share is the payload's.
struct AnalyticsNode::Inner {
    // Makes to, an empty node without children, a copy of from. When it throws, to is as it was.
    static void Copy(AnalyticsNode& to, const AnalyticsNode& from);
    // The node's byteSize.
    static std::size_t Bytes(const AnalyticsNode& node) noexcept;

    // Gives to a copy of from's value; to holds no value yet and takes from's form.
    ANALYTICS_INLINE static void CopyValue(AnalyticsNode& to, const AnalyticsNode& from) {
        switch (from.form_) {
        case Form::ShortText:
            new (&to.string_) std::string(from.string_);
            break;
        case Form::LongText:
            to.text_ = Text::Acquire(from.text_);
            break;
        case Form::Integer:
            to.integer_ = from.integer_;
            break;
        case Form::Empty:
            to.integer_ = 0;
            break;
        }
        to.form_ = from.form_;
    }

    // Gives to from's value and leaves from empty; to holds no value yet.
    static void MoveValue(AnalyticsNode& to, AnalyticsNode& from) noexcept {
        switch (from.form_) {
        case Form::ShortText:
            new (&to.string_) std::string(std::move(from.string_));
            std::destroy_at(&from.string_);
            break;
        case Form::LongText:
            to.text_ = from.text_;
            break;
        case Form::Integer:
            to.integer_ = from.integer_;
            break;
        case Form::Empty:
            to.integer_ = 0;
            break;
        }
        to.form_ = from.form_;
        from.form_ = Form::Empty;
        from.integer_ = 0;
    }

    static void DestroyValue(AnalyticsNode& node) noexcept {
        if (node.form_ == Form::ShortText) {
            std::destroy_at(&node.string_);
        } else if (node.form_ == Form::LongText) {
            Text::Release(node.text_);
        }
    }

    ANALYTICS_INLINE static std::size_t ValueBytes(const AnalyticsNode& node) noexcept {
        switch (node.form_) {
        case Form::ShortText:
            return node.string_.size();
        case Form::LongText:
            return sizeof(Text) + node.text_->value.size();
        case Form::Integer:
        case Form::Empty:
            break;
        }
        return 0;
    }
};

// What a node's copies share: its children. Shared children are never changed: a node about to
// change children that another node also holds takes a private copy first, one level deep (the
// grandchildren stay shared).
//
// The children live in the payload's own block, right after it: first a place for each child's
// node, then, when any child has a key (keyed), a place for each child's key (empty for an
// unnamed one). Places from first to end hold a child. So a node with children is one block,
// carved from the building thread's chunk (node_memory.h); a list of unnamed items, such as a
// tag list or the held events, carries no keys; and a full list moves to a larger block.
struct AnalyticsNode::Payload {
    // How many siblings ahead Free fetches a block: far enough for memory to answer while the
    // subtrees between are freed.
    static constexpr std::uint32_t kFreeAhead = 4;
    // How many cache lines of a block and the blocks after it are fetched ahead of reading its
    // subtree: a subtree's blocks were carved one after the other, so the lines after a block are
    // most likely its children's.
    static constexpr int kTreeLines = 16;
    // What a child adds to its parent's byteSize besides its key's text and its node's byteSize:
    // the same in either layout, so that a tree's byteSize depends on its content only.
    static constexpr std::size_t kPlaceBytes = sizeof(AnalyticsNode) + sizeof(std::string);

    std::atomic<std::size_t> references{1};
    std::uint32_t places;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    bool keyed;
    union {
        // The byteSize of the children with the payload's own.
        std::size_t bytes = sizeof(Payload);
        // Once the last reference is gone: links payloads waiting to be freed, so that freeing
        // a tree needs no recursion.
        Payload* nextToFree;
    };

    Payload(std::uint32_t placeCount, bool withKeys) noexcept : places(placeCount), keyed(withKeys) {}
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    AnalyticsNode* Nodes() noexcept { return reinterpret_cast<AnalyticsNode*>(this + 1); }
    const AnalyticsNode* Nodes() const noexcept { return reinterpret_cast<const AnalyticsNode*>(this + 1); }
    // Only when keyed.
    std::string* Keys() noexcept { return reinterpret_cast<std::string*>(Nodes() + places); }
    const std::string* Keys() const noexcept { return reinterpret_cast<const std::string*>(Nodes() + places); }

    static std::size_t BlockBytes(std::size_t placeCount, bool withKeys) noexcept {
        return sizeof(Payload) + placeCount * (sizeof(AnalyticsNode) + (withKeys ? sizeof(std::string) : 0));
    }

    static Payload* Create(std::size_t placeCount, bool withKeys) {
        static_assert(sizeof(Payload) % alignof(AnalyticsNode) == 0 &&
                          sizeof(AnalyticsNode) % alignof(std::string) == 0,
                      "the places follow the payload");
        static_assert(alignof(Payload) <= 8 && alignof(AnalyticsNode) <= 8 && alignof(std::string) <= 8,
                      "node blocks are aligned to 8");
        if (placeCount > UINT32_MAX) {
            throw std::length_error("AnalyticsNode: too many children");
        }
        void* memory = analytics_engine::AllocateNodeBlock(BlockBytes(placeCount, withKeys));
        return new (memory) Payload(static_cast<std::uint32_t>(placeCount), withKeys);
    }

    // Destroys the child at index, whose payload is released already.
    void DestroyAt(std::uint32_t index) noexcept {
        Nodes()[index].~AnalyticsNode();
        if (keyed) {
            std::destroy_at(Keys() + index);
        }
    }

    // Destroys the payload and its children (whose payloads are released already) and frees
    // its block.
    static void Destroy(Payload* payload) noexcept {
        for (std::uint32_t i = payload->first; i < payload->end; ++i) {
            payload->DestroyAt(i);
        }
        payload->~Payload();
        analytics_engine::FreeNodeBlock(payload);
    }

    static void Acquire(Payload* payload) noexcept {
        if (payload != nullptr) {
            payload->references.fetch_add(1, std::memory_order_relaxed);
        }
    }

    static bool Dropped(Payload* payload) noexcept { return payload != nullptr && DropReference(payload->references); }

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
            AnalyticsNode* nodes = current->Nodes();
            const std::uint32_t index = current->first++;
            // The places ahead first, then the subtrees they point to, fetched a step earlier.
            if (index + 2 * kFreeAhead < current->end) {
                analytics_engine::PrefetchLines(nodes + index + 2 * kFreeAhead, 2);
            }
            if (index + kFreeAhead < current->end) {
                analytics_engine::PrefetchLines(nodes[index + kFreeAhead].payload_, kTreeLines);
            }
            Payload* child = nodes[index].payload_;
            if (child != nullptr) {
                nodes[index].payload_ = nullptr;
            }
            current->DestroyAt(index);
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
        AnalyticsNode* nodes = Nodes();
        for (std::uint32_t i = from; i < to; ++i) {
            Payload* child = std::exchange(nodes[i].payload_, nullptr);
            if (Dropped(child)) {
                child->nextToFree = pending;
                pending = child;
            }
        }
    }

    bool Shared() const noexcept { return references.load(std::memory_order_acquire) != 1; }

    // Whether a copy of child can go into the next place as it is: the payload is this node's
    // own, has a free place (with room for a key when named), and is not the child's (which only
    // the node itself can be then).
    ANALYTICS_INLINE static bool HasRoomFor(const Payload* payload, bool named, const AnalyticsNode& child) noexcept {
        return payload != nullptr && payload->end < payload->places && (payload->keyed || !named) &&
               payload != child.payload_ && !payload->Shared();
    }

    // Puts a copy of child in the next place, under key when named; when it throws, the place
    // stays empty.
    ANALYTICS_INLINE void PlaceCopy(bool named, const std::string& key, const AnalyticsNode& child) {
        std::string* placedKey = nullptr;
        if (keyed) {
            placedKey = named ? new (Keys() + end) std::string(key) : new (Keys() + end) std::string();
        }
        AnalyticsNode* node = new (Nodes() + end) AnalyticsNode();
        try {
            Inner::Copy(*node, child);
        } catch (...) {
            node->~AnalyticsNode();
            if (placedKey != nullptr) {
                std::destroy_at(placedKey);
            }
            throw;
        }
        Placed(*node, named, named ? key.size() : 0);
    }

    // Puts childKey and childNode, moved, in the next place.
    void PlaceMoved(bool named, std::string&& childKey, AnalyticsNode&& childNode) noexcept {
        const std::size_t keyBytes = childKey.size();
        if (keyed) {
            new (Keys() + end) std::string(std::move(childKey));
        }
        Placed(*new (Nodes() + end) AnalyticsNode(std::move(childNode)), named, keyBytes);
    }

    // Counts the child just constructed in the next place.
    ANALYTICS_INLINE void Placed(AnalyticsNode& node, bool named, std::size_t keyBytes) noexcept {
        node.named_ = named;
        ++end;
        bytes += SlotBytes(keyBytes, Inner::Bytes(node));
    }

    // A payload of placeCount places with source's children, with keys when withKeys: copied,
    // or moved when source is this node's own and about to be freed.
    static Payload* CopyOf(Payload& source, std::size_t placeCount, bool move, bool withKeys) {
        Payload* copy = Create(placeCount, withKeys);
        try {
            AnalyticsNode* nodes = source.Nodes();
            for (std::uint32_t i = source.first; i < source.end; ++i) {
                const bool named = nodes[i].named_;
                if (move) {
                    copy->PlaceMoved(named, source.keyed ? std::move(source.Keys()[i]) : std::string(),
                                     std::move(nodes[i]));
                } else {
                    copy->PlaceCopy(named, source.keyed ? source.Keys()[i] : kEmpty, nodes[i]);
                }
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
            slot = Create(0, false);
        } else if (slot->Shared()) {
            Payload* copy = CopyOf(*slot, slot->Count(), false, slot->keyed);
            Release(std::exchange(slot, copy));
        }
        return *slot;
    }

    // As Own, and with a free place at the end for child (with room for a key when named).
    static Payload& OwnWithRoom(Payload*& slot, bool named, const AnalyticsNode& child) {
        return HasRoomFor(slot, named, child) ? *slot : MakeRoom(slot, named, FirstPlaces(child));
    }

    // The places a node's first child makes: four when it is a leaf, for the members of an
    // object or the items of a list (an event's root has four, its tag list as many), else one
    // (a deep chain of single children stays small).
    static std::size_t FirstPlaces(const AnalyticsNode& firstChild) noexcept {
        return firstChild.payload_ == nullptr ? 4 : 1;
    }

    // OwnWithRoom when the payload is missing, shared, full or without keys for a named child:
    // a missing one gets firstPlaces places; a full one four, doubling from there.
    ANALYTICS_NOINLINE static Payload& MakeRoom(Payload*& slot, bool named, std::size_t firstPlaces) {
        if (slot == nullptr) {
            slot = Create(firstPlaces, named);
            return *slot;
        }
        const bool shared = slot->Shared();
        const bool withKeys = slot->keyed || named;
        const bool convert = withKeys != slot->keyed;
        const std::size_t count = slot->Count();
        if (!shared && !convert && count * 2 <= slot->places && slot->first > 0) {
            slot->Compact();
            return *slot;
        }
        const std::size_t grown = count == 0 ? 1 : count < 4 ? 4 : count * 2;
        const std::size_t placeCount = convert && slot->places > count ? slot->places : grown;
        // A list built without pause (an array's items) grows where it lies.
        if (!shared && !withKeys && slot->first == 0 &&
            analytics_engine::ExtendNodeBlock(slot, BlockBytes(placeCount, false))) {
            slot->places = static_cast<std::uint32_t>(placeCount);
            return *slot;
        }
        Payload* copy = CopyOf(*slot, placeCount, !shared, withKeys);
        Release(std::exchange(slot, copy));
        return *slot;
    }

    // Moves the children to the front of the places.
    void Compact() noexcept {
        AnalyticsNode* nodes = Nodes();
        const std::uint32_t count = end - first;
        // Each place written to is empty by then: before first, or already moved from.
        for (std::uint32_t i = 0; i < count; ++i) {
            AnalyticsNode& from = nodes[first + i];
            const bool named = from.named_;
            new (nodes + i) AnalyticsNode(std::move(from));
            nodes[i].named_ = named;
            from.~AnalyticsNode();
            if (keyed) {
                std::string* keys = Keys();
                new (keys + i) std::string(std::move(keys[first + i]));
                std::destroy_at(keys + first + i);
            }
        }
        first = 0;
        end = count;
    }

    // What a child with a key of keyBytes whose node holds nodeBytes adds to its parent's
    // byteSize.
    static std::size_t SlotBytes(std::size_t keyBytes, std::size_t nodeBytes) noexcept {
        return kPlaceBytes + keyBytes + nodeBytes;
    }

    // Whether address lies in the block of payload: in the payload or in one of its places.
    static bool Holds(const Payload* payload, const void* address) noexcept {
        if (payload == nullptr) {
            return false;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        const auto begin = reinterpret_cast<std::uintptr_t>(payload);
        return at >= begin && at < begin + BlockBytes(payload->places, payload->keyed);
    }

    // Appends a copy of child under key (or unnamed) to self when HasRoomFor does not hold. When
    // key or child lies in the payload that this may move or free (child may even be the node
    // itself), both are copied before anything changes.
    ANALYTICS_NOINLINE static void AppendCopy(AnalyticsNode& self, bool named, const std::string& key,
                                              const AnalyticsNode& child) {
        if (&child == &self || Holds(self.payload_, &child) || Holds(self.payload_, &key)) {
            std::string heldKey(named ? key : std::string());
            AnalyticsNode held(child);
            AppendMoved(self.payload_, named, std::move(heldKey), std::move(held));
            return;
        }
        // A node's first child, every node's once, goes straight to a new payload.
        Payload& own = self.payload_ == nullptr ? *(self.payload_ = Create(FirstPlaces(child), named))
                                                : OwnWithRoom(self.payload_, named, child);
        own.PlaceCopy(named, key, child);
    }

    // Appends a child made of childKey and childNode, both moved in.
    static void AppendMoved(Payload*& slot, bool named, std::string&& childKey, AnalyticsNode&& childNode) {
        OwnWithRoom(slot, named, childNode).PlaceMoved(named, std::move(childKey), std::move(childNode));
    }

    std::uint32_t Count() const noexcept { return end - first; }

    // The place of the child at index; throws std::out_of_range when there is none.
    std::uint32_t PlaceOf(unsigned int index) const {
        if (index >= Count()) {
            throw std::out_of_range("AnalyticsNode: no child at this index");
        }
        return first + index;
    }
    const std::string& KeyAt(std::uint32_t place) const noexcept { return keyed ? Keys()[place] : kEmpty; }
};

ANALYTICS_INLINE void AnalyticsNode::Inner::Copy(AnalyticsNode& to, const AnalyticsNode& from) {
    CopyValue(to, from);
    // Only once nothing can throw: a copy that fails takes no reference.
    to.payload_ = from.payload_;
    Payload::Acquire(to.payload_);
}

ANALYTICS_INLINE std::size_t AnalyticsNode::Inner::Bytes(const AnalyticsNode& node) noexcept {
    return ValueBytes(node) + (node.payload_ == nullptr ? 0 : node.payload_->bytes);
}

AnalyticsNode::AnalyticsNode() : integer_(0), payload_(nullptr), form_(Form::Empty), named_(false) {}

AnalyticsNode::AnalyticsNode(std::int64_t value)
    : integer_(value), payload_(nullptr), form_(Form::Integer), named_(false) {}

AnalyticsNode::AnalyticsNode(const std::string& value) : payload_(nullptr), form_(Form::ShortText), named_(false) {
    if (value.size() <= kInlineLength) {
        new (&string_) std::string(value);
        return;
    }
    text_ = Text::Create(value);
    form_ = Form::LongText;
}

AnalyticsNode::AnalyticsNode(const AnalyticsNode& other) : AnalyticsNode() { Inner::Copy(*this, other); }

AnalyticsNode::AnalyticsNode(AnalyticsNode&& other) noexcept
    : payload_(std::exchange(other.payload_, nullptr)), named_(false) {
    Inner::MoveValue(*this, other);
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
        // other may lie in this node's tree: everything is taken from it before this node's
        // children are released.
        Payload* kept = std::exchange(other.payload_, nullptr);
        Inner::DestroyValue(*this);
        Inner::MoveValue(*this, other);
        Payload::Release(std::exchange(payload_, kept));
    }
    return *this;
}

AnalyticsNode::~AnalyticsNode() {
    Inner::DestroyValue(*this);
    Payload::Release(payload_);
}

void AnalyticsNode::append(const AnalyticsNode& child) {
    Payload* payload = payload_;
    if (Payload::HasRoomFor(payload, false, child)) {
        payload->PlaceCopy(false, kEmpty, child);
        return;
    }
    Payload::AppendCopy(*this, false, kEmpty, child);
}

void AnalyticsNode::append(AnalyticsNode&& child) {
    AnalyticsNode held(std::move(child));
    Payload::AppendMoved(payload_, false, std::string(), std::move(held));
}

void AnalyticsNode::append(const std::string& key, const AnalyticsNode& child) {
    Payload* payload = payload_;
    if (Payload::HasRoomFor(payload, true, child)) {
        payload->PlaceCopy(true, key, child);
        return;
    }
    Payload::AppendCopy(*this, true, key, child);
}

void AnalyticsNode::append(const std::string& key, AnalyticsNode&& child) {
    // key may live in this node's children, which growing the list moves.
    std::string heldKey(key);
    AnalyticsNode held(std::move(child));
    Payload::AppendMoved(payload_, true, std::move(heldKey), std::move(held));
}

unsigned int AnalyticsNode::size() const {
    return payload_ == nullptr ? 0u : static_cast<unsigned int>(payload_->Count());
}

bool AnalyticsNode::empty() const { return size() == 0; }

AnalyticsNode::Kind AnalyticsNode::kind() const {
    // By form, in the order of Form: the writer asks for every node it writes.
    static constexpr Kind kKindOfForm[] = {Kind::Empty, Kind::Integer, Kind::String, Kind::String};
    return kKindOfForm[static_cast<unsigned char>(form_)];
}

std::int64_t AnalyticsNode::integerValue() const { return form_ == Form::Integer ? integer_ : 0; }

const std::string& AnalyticsNode::stringValue() const {
    switch (form_) {
    case Form::ShortText:
        return string_;
    case Form::LongText:
        return text_->value;
    case Form::Integer:
    case Form::Empty:
        break;
    }
    return kEmpty;
}

const AnalyticsNode& AnalyticsNode::childAt(unsigned int index) const {
    if (payload_ == nullptr) {
        throw std::out_of_range("AnalyticsNode: no child at this index");
    }
    return payload_->Nodes()[payload_->PlaceOf(index)];
}

bool AnalyticsNode::isNamedAt(unsigned int index) const {
    if (payload_ == nullptr) {
        throw std::out_of_range("AnalyticsNode: no child at this index");
    }
    return payload_->Nodes()[payload_->PlaceOf(index)].named_;
}

const std::string& AnalyticsNode::keyAt(unsigned int index) const {
    if (payload_ == nullptr) {
        throw std::out_of_range("AnalyticsNode: no child at this index");
    }
    return payload_->KeyAt(payload_->PlaceOf(index));
}

const AnalyticsNode* AnalyticsNode::find(const std::string& key) const {
    if (payload_ == nullptr) {
        return nullptr;
    }
    const AnalyticsNode* nodes = payload_->Nodes();
    for (std::uint32_t i = payload_->first; i < payload_->end; ++i) {
        // Only a keyed payload has named children.
        if (nodes[i].named_ && payload_->Keys()[i] == key) {
            return nodes + i;
        }
    }
    return nullptr;
}

void AnalyticsNode::prefetchChild(unsigned int index) const noexcept {
    if (payload_ == nullptr || index >= payload_->Count()) {
        return;
    }
    const AnalyticsNode& child = payload_->Nodes()[payload_->first + index];
    analytics_engine::PrefetchLines(&child, 2);
    analytics_engine::PrefetchLines(child.payload_, Payload::kTreeLines);
}

std::size_t AnalyticsNode::byteSize() const { return Inner::Bytes(*this); }

AnalyticsNode AnalyticsNode::takeChild(unsigned int index) {
    if (index >= size()) {
        throw std::out_of_range("AnalyticsNode: no child at this index");
    }
    Payload& own = Payload::Own(payload_);
    AnalyticsNode taken(std::move(own.Nodes()[own.PlaceOf(index)]));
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
    const AnalyticsNode* nodes = own.Nodes();
    const std::uint32_t end = own.first + count;
    for (std::uint32_t i = own.first; i < end; ++i) {
        own.bytes -= Payload::SlotBytes(own.KeyAt(i).size(), Inner::Bytes(nodes[i]));
    }
    Payload* pending = nullptr;
    own.ReleaseChildren(pending, own.first, end);
    for (std::uint32_t i = own.first; i < end; ++i) {
        own.DestroyAt(i);
    }
    own.first = end;
    if (own.first * 2 >= own.end) {
        own.Compact();
    }
    Payload::Free(pending);
}

void AnalyticsNode::clear() { Payload::Release(std::exchange(payload_, nullptr)); }

void AnalyticsNode::reserve(unsigned int count) {
    if (payload_ == nullptr) {
        payload_ = Payload::Create(count, false);
        return;
    }
    const bool shared = payload_->Shared();
    if (!shared && payload_->places - payload_->first >= count) {
        return;
    }
    const std::size_t placeCount = count > payload_->Count() ? count : payload_->Count();
    Payload* copy = Payload::CopyOf(*payload_, placeCount, !shared, payload_->keyed);
    Payload::Release(std::exchange(payload_, copy));
}

analytics_engine::NodeAccess::Children analytics_engine::NodeAccess::ChildrenOf(const AnalyticsNode& node) noexcept {
    const AnalyticsNode::Payload* payload = node.payload_;
    if (payload == nullptr) {
        return Children{nullptr, nullptr, 0};
    }
    return Children{payload->Nodes() + payload->first, payload->keyed ? payload->Keys() + payload->first : nullptr,
                    payload->Count()};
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
