/*
 * Keeps analytics events and settings in memory instead of sending them, so that tests can read
 * back what was asked for. Appended events wait in one user-data node until SendDataInternal or a
 * flush moves them to the recorder's sent list, and Events joins the two. dataMutex guards the
 * node and the recorder's own mutex guards the lists and tags. Code that needs both takes
 * dataMutex first; the reverse order could deadlock. Call counters and switches are atomics, used
 * without a lock.
 */
#include "recording_engine.h"

#include <atomic>
#include <mutex>

namespace {

struct Recorder {
    std::mutex mutex; // guards everything below but the counters and the node
    std::atomic<int> initialize{0}, uninitialize{0}, flush{0}, getImpl{0}, sendDataInternal{0};
    std::atomic<bool> implPresent{true};
    std::atomic<bool> sendKeepsEvents{false};
    std::atomic<bool> initializeStartsImpl{true};
    recording::Settings settings;
    std::map<std::string, std::string> commonTags;
    std::vector<AnalyticsNode> sent;
    std::vector<unsigned int> sendSizes;
};

// Lives for the whole process, like the real engine's objects.
Recorder& recorder() {
    // Never deleted, so a thread or static destructor that still calls the engine at exit finds it
    // alive.
    static Recorder* instance = new Recorder();
    return *instance;
}

} // namespace

struct AnalyticsImpl::State {
    std::mutex data;
    AnalyticsNode userData;
};

struct AnalyticsContainer::State {};

namespace {
// One implementation object for the whole process, as in the real engine.
AnalyticsImpl& theImpl() {
    static AnalyticsImpl* instance = new AnalyticsImpl();
    return *instance;
}
} // namespace

// dataMutex is set in the body, once state_ exists, and points into it, so it is valid for as long
// as this object.
AnalyticsImpl::AnalyticsImpl() : dataMutex(nullptr), state_(new State()) { dataMutex = &state_->data; }
AnalyticsImpl::~AnalyticsImpl() { delete state_; }

// Takes no lock: Reset and Events already hold dataMutex here, and locking a std::mutex twice on
// one thread would deadlock.
AnalyticsNode* AnalyticsImpl::GetUserDataNode() { return &state_->userData; }

const std::map<std::string, std::string> AnalyticsImpl::GetCommonTags() {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    return recorder().commonTags;
}

void AnalyticsImpl::SetCommonTags(const std::map<std::string, std::string>& tags) {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    // Replaces the current tags, while the next line adds to a history: after {site:A} and then
    // {user:B}, GetCommonTags returns only user:B and the settings hold both maps.
    recorder().commonTags = tags;
    recorder().settings.commonTags.push_back(tags);
}

void AnalyticsImpl::SetAppInfo(const std::string& info1, const std::string& info2, const std::string& info3) {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().settings.appInfos.push_back({info1, info2, info3});
}

void AnalyticsImpl::SetAnalyticsSavePath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().settings.savePaths.push_back(path);
}

void AnalyticsImpl::SetFileNamePrefix(const std::wstring& prefix) {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    recorder().settings.prefixes.push_back(prefix);
}

// Runs with dataMutex held by the caller.
void AnalyticsImpl::SendDataInternal() {
    Recorder& r = recorder();
    r.sendDataInternal++;
    std::lock_guard<std::mutex> lock(r.mutex);
    // Noted before the keep switch is read, so a send that keeps its events is listed too. With 3
    // events held and keeping on, two calls record 3 and 3, and Events still returns each event
    // once because none was copied to sent.
    r.sendSizes.push_back(state_->userData.size());
    if (r.sendKeepsEvents) {
        return;
    }
    for (unsigned int i = 0; i < state_->userData.size(); ++i) {
        r.sent.push_back(state_->userData.childAt(i));
    }
    state_->userData.clear();
}

// Empties the node whatever the keep switch says and adds nothing to the send sizes. It locks
// dataMutex itself, so the caller must not hold it.
void AnalyticsImpl::Flush() {
    std::lock_guard<std::mutex> lock(*dataMutex);
    Recorder& r = recorder();
    std::lock_guard<std::mutex> recorderLock(r.mutex);
    for (unsigned int i = 0; i < state_->userData.size(); ++i) {
        r.sent.push_back(state_->userData.childAt(i));
    }
    state_->userData.clear();
}

AnalyticsContainer::AnalyticsContainer() : state_(new State()) {}
AnalyticsContainer::~AnalyticsContainer() { delete state_; }

AnalyticsContainer* AnalyticsContainer::GetInstance() {
    static AnalyticsContainer* instance = new AnalyticsContainer();
    return instance;
}

void AnalyticsContainer::Initialize() {
    recorder().initialize++;
    if (recorder().initializeStartsImpl) {
        recorder().implPresent = true;
    }
}

void AnalyticsContainer::UnInitialize() {
    recorder().uninitialize++;
    // Goes through theImpl, not GetImpl, so that it works while the implementation is hidden and
    // leaves the getImpl count alone. Held events move to sent, where Events finds them after
    // shutdown.
    theImpl().Flush();
    recorder().implPresent = false;
}

void AnalyticsContainer::Flush() {
    recorder().flush++;
    theImpl().Flush();
}

AnalyticsImpl* AnalyticsContainer::GetImpl() {
    recorder().getImpl++;
    return recorder().implPresent ? &theImpl() : nullptr;
}

namespace recording {

// Clears the one implementation object rather than replacing it, so pointers from earlier GetImpl
// calls stay valid.
void Reset() {
    AnalyticsImpl* impl = &theImpl();
    std::lock_guard<std::mutex> dataLock(*impl->dataMutex);
    impl->GetUserDataNode()->clear();
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.initialize = r.uninitialize = r.flush = r.getImpl = r.sendDataInternal = 0;
    r.implPresent = true;
    r.sendKeepsEvents = false;
    r.initializeStartsImpl = true;
    r.settings = Settings();
    r.commonTags.clear();
    r.sent.clear();
    r.sendSizes.clear();
}

void SetImplPresent(bool present) { recorder().implPresent = present; }
void SetSendKeepsEvents(bool keep) { recorder().sendKeepsEvents = keep; }
void SetInitializeStartsImpl(bool starts) { recorder().initializeStartsImpl = starts; }

Calls GetCalls() {
    Recorder& r = recorder();
    Calls calls;
    calls.initialize = r.initialize;
    calls.uninitialize = r.uninitialize;
    calls.flush = r.flush;
    calls.getImpl = r.getImpl;
    calls.sendDataInternal = r.sendDataInternal;
    return calls;
}

Settings GetSettings() {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    return recorder().settings;
}

// Both locks are held over the whole copy, so an event on its way from the node to sent is neither
// missed nor listed twice.
std::vector<AnalyticsNode> Events() {
    AnalyticsImpl* impl = &theImpl();
    std::lock_guard<std::mutex> dataLock(*impl->dataMutex);
    std::lock_guard<std::mutex> lock(recorder().mutex);
    std::vector<AnalyticsNode> events = recorder().sent;
    const AnalyticsNode& held = *impl->GetUserDataNode();
    for (unsigned int i = 0; i < held.size(); ++i) {
        events.push_back(held.childAt(i));
    }
    return events;
}

std::vector<unsigned int> SendSizes() {
    std::lock_guard<std::mutex> lock(recorder().mutex);
    return recorder().sendSizes;
}

} // namespace recording
