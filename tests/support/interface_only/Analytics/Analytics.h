#pragma once

// The analytics engine as the library may use it: only the operations the engine's interface
// lists for the library, each with the signature the library relies on. Every source of the
// library is also compiled against this header (vekanalytics_interface_only), so that a call of
// anything else the engine offers (a move overload, a read accessor, AnalyticsImpl::Flush, an
// assignment) fails the build. Deleted members stand for what the real engine has but the
// library must not call; nothing here is ever linked.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class AnalyticsNode {
public:
    AnalyticsNode();
    AnalyticsNode(std::int64_t value);
    AnalyticsNode(const std::string& value);
    AnalyticsNode(const AnalyticsNode& other);
    AnalyticsNode& operator=(const AnalyticsNode& other);
    ~AnalyticsNode();
    AnalyticsNode(AnalyticsNode&& other) = delete;
    AnalyticsNode& operator=(AnalyticsNode&& other) = delete;

    void append(const AnalyticsNode& child);
    void append(const std::string& key, const AnalyticsNode& child);
    void append(AnalyticsNode&& child) = delete;
    void append(const std::string& key, AnalyticsNode&& child) = delete;

    unsigned int size() const;
    bool empty() const;

private:
    void* content_;
};

class AnalyticsObjectData {
public:
    AnalyticsNode* rootNode;

    AnalyticsObjectData();
    // Also what a returned object is moved with when the copy is not left out: the interface
    // has no move constructor.
    AnalyticsObjectData(const AnalyticsObjectData& other);
    ~AnalyticsObjectData();
    AnalyticsObjectData& operator=(const AnalyticsObjectData& other) = delete;
};

class IAnalyticsObject {
public:
    IAnalyticsObject();
    virtual ~IAnalyticsObject();
    virtual AnalyticsObjectData GetData() = 0;

protected:
    IAnalyticsObject(const IAnalyticsObject& other) = delete;
    IAnalyticsObject& operator=(const IAnalyticsObject& other) = delete;
};

class AnalyticsImpl {
public:
    std::mutex* dataMutex;

    AnalyticsImpl() = delete;
    ~AnalyticsImpl() = delete;
    AnalyticsImpl(const AnalyticsImpl&) = delete;
    AnalyticsImpl& operator=(const AnalyticsImpl&) = delete;

    AnalyticsNode* GetUserDataNode();
    const std::map<std::string, std::string> GetCommonTags();
    void SetCommonTags(const std::map<std::string, std::string>& tags);
    void SetAppInfo(const std::string& info1, const std::string& info2, const std::string& info3);
    void SetAnalyticsSavePath(const std::wstring& path);
    void SetFileNamePrefix(const std::wstring& prefix);
    void SendDataInternal();
};

class AnalyticsContainer {
public:
    static AnalyticsContainer* GetInstance();
    void Initialize();
    void UnInitialize();
    void Flush();
    AnalyticsImpl* GetImpl();

    AnalyticsContainer() = delete;
    ~AnalyticsContainer() = delete;
    AnalyticsContainer(const AnalyticsContainer&) = delete;
    AnalyticsContainer& operator=(const AnalyticsContainer&) = delete;
};
