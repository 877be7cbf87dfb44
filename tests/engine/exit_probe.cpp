// A process that records events and ends without UnInitialize, and its checker.
//
//   engine_exit_probe write <folder> <return|exit|full|nofd|full_nofd>
//     records kFlushed events and flushes, then records kHeld more (held, not yet handed over)
//     and ends: by returning from main, by exit(), by returning while no batch file fits (full:
//     a file size limit), so that the events can only be counted, or by returning with every
//     descriptor the process may have open (nofd), or both (full_nofd);
//   engine_exit_probe check <folder> <return|exit|full|nofd|full_nofd>
//     checks the folder: every event saved exactly once and nothing half-written; for full and
//     full_nofd, that the next process's first batch reports the held events as dropped and
//     removes the count.
//
// Built with the engine's seam, it also takes full_nofd_teardown: full_nofd where the end of the
// writer's thread opens a pipe (as UBSan's type check does) and the count file is held open a
// while; the write fails unless the pipe found its two descriptors. And stall_write and
// stall_rename: a send of kSent events after the flush, whose write stalls (in the write of the
// file, or in its rename once written) until the process has ended; the next process finds the
// sent events saved once, or counted once in "dropped".

#include "Analytics/Analytics.h"
#include "support/save_path.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#if defined(ANALYTICS_TEST_SEAM)
#include "AnalyticsSeam.h"

#include <atomic>
#include <chrono>
#include <thread>
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFlushed = 1000;
constexpr std::int64_t kHeld = 10;
constexpr std::int64_t kSent = 300;

#if defined(ANALYTICS_TEST_SEAM)
// Once armed, the first write (or rename of a temporary) stalls for longer than the process
// lives; stalled says it is there.
class StallingFolder : public analytics_engine::FileSystemWrapper {
public:
    StallingFolder(bool inRename) : FileSystemWrapper(analytics_engine::NativeFileSystem()), inRename_(inRename) {}

    int Write(analytics_engine::FileHandle handle, const char* data, std::size_t size) override {
        if (!inRename_) {
            StallWhenArmed();
        }
        return FileSystemWrapper::Write(handle, data, size);
    }
    int Rename(const fs::path& from, const fs::path& to) override {
        if (inRename_ && from.extension() == ".tmp") {
            StallWhenArmed();
        }
        return FileSystemWrapper::Rename(from, to);
    }

    std::atomic<bool> armed{false};
    std::atomic<bool> stalled{false};

private:
    // The first call once armed (the send's batch file): a count file written at the end goes on.
    void StallWhenArmed() {
        if (armed.load() && !stalled.exchange(true)) {
            std::this_thread::sleep_for(std::chrono::seconds(60));
        }
    }

    const bool inRename_;
};
#endif

#if defined(ANALYTICS_TEST_SEAM) && !defined(_WIN32)
// What the end of the writer's thread found: 0 not ended, 1 a pipe opened, 2 none.
std::atomic<int> g_teardown{0};

// Lives on the writer's thread from its first write; its end, late in the thread's, opens a
// pipe, as a checking runtime does.
struct TeardownPipe {
    ~TeardownPipe() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int ends[2];
        const bool opened = ::pipe(ends) == 0;
        if (opened) {
            ::close(ends[0]);
            ::close(ends[1]);
        }
        g_teardown.store(opened ? 1 : 2);
    }
};

// The writer's thread is marked by its first write; a count file is held open long enough for
// a thread ending meanwhile to find the kept descriptors taken.
class TeardownFolder : public analytics_engine::FileSystemWrapper {
public:
    TeardownFolder() : FileSystemWrapper(analytics_engine::NativeFileSystem()) {}

    int Write(analytics_engine::FileHandle handle, const char* data, std::size_t size) override {
        if (std::this_thread::get_id() != main_) {
            static thread_local TeardownPipe pipe;
            (void)pipe;
        }
        return FileSystemWrapper::Write(handle, data, size);
    }
    int CreateLocked(const fs::path& file, analytics_engine::FileHandle& handle) override {
        const int result = FileSystemWrapper::CreateLocked(file, handle);
        if (result == 0 && file.extension() == ".count") {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return result;
    }

private:
    std::thread::id main_ = std::this_thread::get_id();
};

// Runs after the engine's exit handler, registered before it.
void CheckTeardown() {
    const int found = g_teardown.load();
    if (found != 1) {
        std::fputs(found == 0 ? "engine_exit_probe: the writer had not ended\n"
                              : "engine_exit_probe: the writer ended without a descriptor\n",
                   stderr);
        std::_Exit(1);
    }
}
#endif

int Fail(const std::string& why) {
    std::cerr << "engine_exit_probe: " << why << "\n";
    return 1;
}

AnalyticsImpl* Start(const std::string& folder) {
    AnalyticsContainer::GetInstance()->Initialize();
    AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
    impl->SetAnalyticsSavePath(vektest::SavePath(folder));
    return impl;
}

void Record(AnalyticsImpl* impl, std::int64_t from, std::int64_t to) {
    for (std::int64_t n = from; n < to; ++n) {
        AnalyticsNode event;
        event.append("n", AnalyticsNode(n));
        // One lock covers the append, the size check and SendDataInternal, so no other thread that
        // takes dataMutex can change the node between them.
        std::lock_guard<std::mutex> lock(*impl->dataMutex);
        AnalyticsNode* held = impl->GetUserDataNode();
        held->append(event);
        if (held->size() >= 300) {
            impl->SendDataInternal();
        }
    }
}

int Write(const std::string& folder, std::string how) {
    fs::remove_all(folder);
    fs::create_directories(folder);
#if defined(ANALYTICS_TEST_SEAM) && !defined(_WIN32)
    if (how == "full_nofd_teardown") {
        // Never destroyed: the engine uses it at exit.
        static TeardownFolder* const teardown = new TeardownFolder();
        analytics_engine::InstallFileSystem(teardown);
        std::atexit(&CheckTeardown);
        how = "full_nofd";
    }
#endif
#if defined(ANALYTICS_TEST_SEAM)
    StallingFolder* stalling = nullptr;
    if (how == "stall_write" || how == "stall_rename") {
        // Never destroyed: the engine uses it at exit.
        stalling = new StallingFolder(how == "stall_rename");
        analytics_engine::InstallFileSystem(stalling);
    }
#endif
    AnalyticsImpl* impl = Start(folder);
    Record(impl, 0, kFlushed);
    impl->Flush();
#if defined(ANALYTICS_TEST_SEAM)
    if (stalling != nullptr) {
        stalling->armed.store(true);
        Record(impl, kFlushed, kFlushed + kSent);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stalling->stalled.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return stalling->stalled.load() ? 0 : Fail("the send's write never began");
    }
#endif
    Record(impl, kFlushed, kFlushed + kHeld);
#if !defined(_WIN32)
    if (how == "full" || how == "full_nofd") {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, nullptr);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (how == "nofd" || how == "full_nofd") {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        setrlimit(RLIMIT_NOFILE, &limit);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
    }
#endif
    if (how == "exit") {
        std::exit(0);
    }
    return 0;
}

struct Saved {
    std::vector<std::int64_t> numbers;
    std::vector<nlohmann::json> headers;
    std::vector<std::string> others;
};

// Files are read in name order, because directory_iterator promises no order and Check compares
// the numbers as one sequence. A half-written line makes parse throw; nothing here catches that,
// so the checker then ends abnormally and not through Fail.
Saved Read(const std::string& folder) {
    Saved saved;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".jsonl") {
            files.push_back(entry.path());
        } else {
            saved.others.push_back(entry.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        bool header = true;
        while (std::getline(in, line)) {
            const nlohmann::json value = nlohmann::json::parse(line);
            if (header) {
                saved.headers.push_back(value);
                header = false;
            } else {
                saved.numbers.push_back(value.at("n").get<std::int64_t>());
            }
        }
    }
    return saved;
}

// After a stalled send: the next process finishes or removes what the stall left and reports its
// count with its first batch.
int CheckStalled(const std::string& folder, const std::string& how) {
    AnalyticsImpl* impl = Start(folder);
    Record(impl, kFlushed + kSent, kFlushed + kSent + 1);
    AnalyticsContainer::GetInstance()->UnInitialize();
    const Saved saved = Read(folder);
    const bool sentSaved = how == "stall_rename";
    std::vector<std::int64_t> expected;
    for (std::int64_t n = 0; n <= kFlushed + kSent; ++n) {
        if (n < kFlushed || n == kFlushed + kSent || sentSaved) {
            expected.push_back(n);
        }
    }
    std::vector<std::int64_t> numbers = saved.numbers;
    std::sort(numbers.begin(), numbers.end());
    if (numbers != expected) {
        return Fail("saved " + std::to_string(numbers.size()) + " events, expected " + std::to_string(expected.size()) +
                    " once each");
    }
    if (!saved.others.empty()) {
        return Fail("left behind: " + saved.others.front());
    }
    std::int64_t dropped = 0;
    for (const nlohmann::json& header : saved.headers) {
        dropped += header.at("dropped").get<std::int64_t>();
    }
    const std::int64_t counted = sentSaved ? 0 : kSent;
    return dropped == counted ? 0
                              : Fail("the batches report " + std::to_string(dropped) + " dropped, expected " +
                                     std::to_string(counted));
}

int Check(const std::string& folder, const std::string& how) {
    if (how == "stall_write" || how == "stall_rename") {
        return CheckStalled(folder, how);
    }
    const Saved saved = Read(folder);
    const bool counted = how == "full" || how.rfind("full_nofd", 0) == 0;
    const std::int64_t expected = counted ? kFlushed : kFlushed + kHeld;
    std::vector<std::int64_t> all;
    for (std::int64_t n = 0; n < expected; ++n) {
        all.push_back(n);
    }
    if (saved.numbers != all) {
        return Fail("saved " + std::to_string(saved.numbers.size()) + " events, expected 0.." +
                    std::to_string(expected - 1) + " once each");
    }
    if (!counted) {
        return saved.others.empty() ? 0 : Fail("left behind: " + saved.others.front());
    }
    if (saved.others.size() != 1 || fs::path(saved.others.front()).extension() != ".count") {
        return Fail("expected one count file");
    }
    AnalyticsImpl* impl = Start(folder);
    Record(impl, 0, 1);
    AnalyticsContainer::GetInstance()->UnInitialize();
    const Saved next = Read(folder);
    if (!next.others.empty()) {
        return Fail("the count file is still there: " + next.others.front());
    }
    const std::int64_t reported = next.headers.back().at("dropped").get<std::int64_t>();
    return reported == kHeld ? 0 : Fail("the next batch reports " + std::to_string(reported) + " dropped");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return Fail("usage: engine_exit_probe write|check <folder> <return|exit|full>");
    }
    const std::string mode = argv[1];
    return mode == "write" ? Write(argv[2], argv[3]) : Check(argv[2], argv[3]);
}
