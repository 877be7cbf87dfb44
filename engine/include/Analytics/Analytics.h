#pragma once

// The analytics engine: keeps the events it is handed, saves them as batch files and
// (in a full deployment) sends them. Every type here crosses the DLL boundary.

#include "Analytics/AnalyticsExport.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace analytics_engine {
struct NodeAccess;
}

// A tree node with value semantics: empty, an integer, or a string, with an ordered list of
// children, each either unnamed (an array item) or named by a key.
//
// Copies share their children (and a long string value) until one of them changes, so a copy
// costs one atomic increment at most and a change to one copy never shows in another. Nodes may
// be copied, read and destroyed on different threads; one node object is changed by one thread
// at a time.
class ANALYTICS_API AnalyticsNode {
public:
    enum class Kind { Empty, Integer, String };

    AnalyticsNode();
    AnalyticsNode(std::int64_t value);
    AnalyticsNode(const std::string& value);
    AnalyticsNode(const AnalyticsNode& other);
    AnalyticsNode(AnalyticsNode&& other) noexcept;
    AnalyticsNode& operator=(const AnalyticsNode& other);
    AnalyticsNode& operator=(AnalyticsNode&& other) noexcept;
    // Frees the tree without recursion, however deep it is.
    ~AnalyticsNode();

    // Adds child as an unnamed child (an array item).
    void append(const AnalyticsNode& child);
    void append(AnalyticsNode&& child);
    // Adds child as a child named key.
    void append(const std::string& key, const AnalyticsNode& child);
    void append(const std::string& key, AnalyticsNode&& child);

    unsigned int size() const;
    bool empty() const;

    // Read access, for the engine's writer, tests and tools.
    Kind kind() const;
    std::int64_t integerValue() const;      // 0 unless kind() is Integer
    const std::string& stringValue() const; // empty unless kind() is String
    // The child at index; throws std::out_of_range when index >= size().
    const AnalyticsNode& childAt(unsigned int index) const;
    bool isNamedAt(unsigned int index) const;
    const std::string& keyAt(unsigned int index) const; // empty for an unnamed child
    // The first child named key, or null.
    const AnalyticsNode* find(const std::string& key) const;
    // Asks the processor to fetch the child at index and the first part of its tree into the
    // cache ahead of a read; nothing when index >= size().
    void prefetchChild(unsigned int index) const noexcept;

    // About how many bytes the tree holds: its nodes, strings and keys, a shared part counted
    // once for every place it appears. Constant time (kept up to date by every change).
    std::size_t byteSize() const;

    // Moves the child at index out and leaves an empty node in its place (same key), so the
    // child's memory goes with the returned node. Constant time unless this node still shares
    // its children with a copy (then they are copied first, as for any change). Throws
    // std::out_of_range when index >= size().
    AnalyticsNode takeChild(unsigned int index);
    // Removes the first count children (all of them when count >= size()), in time
    // proportional to count.
    void removeFront(unsigned int count);
    // Removes every child; the node's own value stays.
    void clear();
    // Makes room for count children in all, so that appending up to that many moves nothing.
    void reserve(unsigned int count);

private:
    struct Payload;
    struct Text;
    // The node's own operations, kept out of the library's exports.
    struct Inner;
    // The engine's batch writer reads the children directly (engine/src/node_access.h).
    friend struct analytics_engine::NodeAccess;
    enum class Form : unsigned char { Empty, Integer, ShortText, LongText };

    // The value, as form_ says.
    union {
        std::int64_t integer_;
        // A string value short enough to need no allocation of its own.
        std::string string_;
        // A longer string value, shared with the node's copies.
        Text* text_;
    };
    // The children, shared with the node's copies; null when there are none.
    Payload* payload_;
    Form form_;
    // Whether the child place that holds this node has a key; unused elsewhere. It fills what
    // would be padding, so that a place weighs no more than its key and its node.
    bool named_;
};

// One event's tree. The root is owned by the object.
class ANALYTICS_API AnalyticsObjectData {
public:
    AnalyticsNode* rootNode;

    AnalyticsObjectData();
    AnalyticsObjectData(const AnalyticsObjectData& other);
    // Leaves other without a root: a moved-from object may only be destroyed or assigned to.
    AnalyticsObjectData(AnalyticsObjectData&& other) noexcept;
    AnalyticsObjectData& operator=(const AnalyticsObjectData& other);
    AnalyticsObjectData& operator=(AnalyticsObjectData&& other) noexcept;
    ~AnalyticsObjectData();

private:
    // Where rootNode points: the root lives in the object, so a tree costs no allocation for it.
    AnalyticsNode root_;
};

// Base of every event class. The order of the virtual functions is part of the DLL's interface:
// the destructor first, then GetData.
class ANALYTICS_API IAnalyticsObject {
public:
    IAnalyticsObject();
    virtual ~IAnalyticsObject();
    virtual AnalyticsObjectData GetData() = 0;

protected:
    IAnalyticsObject(const IAnalyticsObject& other);
    IAnalyticsObject& operator=(const IAnalyticsObject& other);
};

// The engine's implementation object: the user-data node that collects events, and the settings.
class ANALYTICS_API AnalyticsImpl {
public:
    // Guards the user-data node. Callers lock it around every read or write of the node.
    std::mutex* dataMutex;

    AnalyticsImpl();
    ~AnalyticsImpl();
    AnalyticsImpl(const AnalyticsImpl&) = delete;
    AnalyticsImpl& operator=(const AnalyticsImpl&) = delete;

    // The node that collects events, one unnamed child per event. Use it under dataMutex.
    AnalyticsNode* GetUserDataNode();

    const std::map<std::string, std::string> GetCommonTags();
    void SetCommonTags(const std::map<std::string, std::string>& tags);
    void SetAppInfo(const std::string& info1, const std::string& info2, const std::string& info3);
    // The folder, ending in a backslash, in which batch files are saved.
    void SetAnalyticsSavePath(const std::wstring& path);
    // The prefix of the batch files' names.
    void SetFileNamePrefix(const std::wstring& prefix);

    // Called with dataMutex held; writes the held events as one batch and empties the node.
    void SendDataInternal();

    // Takes dataMutex itself and writes what is held as one batch.
    void Flush();

    struct State;

private:
    State* state_;
};

// The process-wide singleton through which the engine is reached.
class ANALYTICS_API AnalyticsContainer {
public:
    // Never null.
    static AnalyticsContainer* GetInstance();

    // Starts the engine: creates the implementation object when there is none.
    void Initialize();
    // Flushes, then stops the engine: GetImpl() returns null until the next Initialize().
    void UnInitialize();
    // Writes what is held as one batch.
    void Flush();
    // May be null (before Initialize, after UnInitialize).
    AnalyticsImpl* GetImpl();

    AnalyticsContainer(const AnalyticsContainer&) = delete;
    AnalyticsContainer& operator=(const AnalyticsContainer&) = delete;

    struct State;

private:
    AnalyticsContainer();
    ~AnalyticsContainer();
    State* state_;
};
