#pragma once

// Shared by the engine's tests: a fresh save folder per test, and the batch files it holds,
// read back and checked with a real JSON parser.

#include "Analytics/Analytics.h"

#include "support/remove_tree.h"
#include "support/save_path.h"
#include "vektools/environment.h"
#include "vektools/saved_batch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace engine_test {

namespace fs = std::filesystem;

inline std::uint64_t ProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<std::uint64_t>(getpid());
#endif
}

// The units of a file name: Windows names are wide; elsewhere each byte becomes one unit.
inline std::wstring NameUnits(const fs::path& path) {
#if defined(_WIN32)
    return path.filename().wstring();
#else
    const std::string bytes = path.filename().string();
    std::wstring units;
    for (char byte : bytes) {
        units += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    return units;
#endif
}

using vektest::SavePath;

#if !defined(_WIN32)
// While it lives, no file in the process may grow beyond a few bytes (as on a full disk):
// writes fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previousAction_);
        getrlimit(RLIMIT_FSIZE, &previousLimit_);
        rlimit limit = previousLimit_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previousLimit_);
        sigaction(SIGXFSZ, &previousAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct sigaction previousAction_ {};
    rlimit previousLimit_{};
};
#endif

// Waits (up to a bound that only a fault reaches) until done() holds; returns done().
inline bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// One batch file, read back: every line parsed as strict JSON.
struct Batch {
    std::string name;
    nlohmann::ordered_json header;
    std::vector<std::string> lines;             // the event lines as written
    std::vector<nlohmann::ordered_json> events; // the same, parsed
};

inline std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Read through the tools' common reader; also checks what it does not: no byte order mark, and
// the last line ended.
inline Batch ReadBatch(const fs::path& file) {
    Batch batch;
    batch.name = file.filename().string();
    const std::string bytes = ReadBytes(file);
    EXPECT_FALSE(bytes.rfind("\xEF\xBB\xBF", 0) == 0) << "byte order mark in " << batch.name;
    EXPECT_TRUE(!bytes.empty() && bytes.back() == '\n') << "last line of " << batch.name << " not ended";
    const vektools::SavedBatch saved = vektools::ReadBatchContent(file, bytes);
    for (const vektools::ReadProblem& problem : saved.problems) {
        ADD_FAILURE() << batch.name << ":" << problem.line << ":" << problem.column << ": " << problem.message;
    }
    batch.header = saved.header;
    for (const vektools::SavedEvent& event : saved.events) {
        batch.lines.push_back(event.text);
        batch.events.push_back(event.value);
    }
    EXPECT_TRUE(batch.header.is_object()) << batch.name;
    EXPECT_EQ(batch.header.value("events", std::uint64_t{0}), batch.events.size()) << batch.name;
    return batch;
}

inline std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Every test gets the process's engine, started, saving into a fresh empty folder without a
// prefix and with empty application info.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path() /
                ("analytics-engine-test-" + std::to_string(ProcessId()) + "-" + std::to_string(++counter));
        vektest::RemoveTree(root_);
        folder_ = root_ / "save";
        fs::create_directories(folder_);
        Container()->Initialize();
        impl_ = Container()->GetImpl();
        ASSERT_NE(impl_, nullptr);
        impl_->SetAnalyticsSavePath(SavePath(folder_));
        impl_->SetFileNamePrefix(L"");
        impl_->SetAppInfo("", "", "");
        // Whatever an earlier test left held goes out of the way.
        impl_->Flush();
        for (const fs::path& entry : Entries(folder_)) {
            vektest::RemoveTree(entry);
        }
    }

    void TearDown() override {
        if (!changedSettings_.empty()) {
            for (const std::string& name : changedSettings_) {
                vektools::SetVariable(name.c_str(), std::nullopt);
            }
            Restart();
        }
        Container()->Initialize();
        std::error_code error;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, error);
        // The engine's writer, started again, may still be looking at the folder.
        vektest::RemoveTree(root_);
    }

    static AnalyticsContainer* Container() { return AnalyticsContainer::GetInstance(); }

    // Stops and starts the engine (its settings are read again), saving into the test's folder.
    void Restart() {
        Container()->UnInitialize();
        Container()->Initialize();
        impl_ = Container()->GetImpl();
        impl_->SetAnalyticsSavePath(SavePath(folder_));
    }

    // Sets an engine setting for this test (undone at its end); takes effect at Restart.
    void SetEngineSetting(const char* name, const std::string& value) {
        vektools::SetVariable(name, value);
        changedSettings_.push_back(name);
    }

    // As the library submits an event: appended under the lock, a send once 300 are held.
    void Submit(const AnalyticsNode& event) {
        std::lock_guard<std::mutex> lock(*impl_->dataMutex);
        AnalyticsNode* held = impl_->GetUserDataNode();
        held->append(event);
        if (held->size() >= 300) {
            impl_->SendDataInternal();
        }
    }

    unsigned int HeldCount() {
        std::lock_guard<std::mutex> lock(*impl_->dataMutex);
        return impl_->GetUserDataNode()->size();
    }

    // The batch files in the save folder, in name order; any other file there is a failure.
    std::vector<Batch> Batches() const { return BatchesIn(folder_); }

    static std::vector<Batch> BatchesIn(const fs::path& folder) {
        std::vector<Batch> batches;
        for (const fs::path& entry : Entries(folder)) {
            if (entry.extension() != ".jsonl") {
                ADD_FAILURE() << "unexpected file " << entry.string();
                continue;
            }
            batches.push_back(ReadBatch(entry));
        }
        return batches;
    }

    // The batch files of folder, read back; count files (what the quota removed carries in them
    // until the next batch) are passed over.
    static std::vector<Batch> BatchFilesIn(const fs::path& folder) {
        std::vector<Batch> batches;
        for (const fs::path& entry : Entries(folder)) {
            if (entry.extension() == ".jsonl") {
                batches.push_back(ReadBatch(entry));
            }
        }
        return batches;
    }

    static AnalyticsNode NumberedEvent(std::int64_t number) {
        AnalyticsNode event;
        event.append("action", AnalyticsNode(std::string("test")));
        event.append("n", AnalyticsNode(number));
        return event;
    }

    // The events of batches, in order, as their numbers.
    static std::vector<std::int64_t> NumbersIn(const std::vector<Batch>& batches) {
        std::vector<std::int64_t> numbers;
        for (const Batch& batch : batches) {
            for (const nlohmann::ordered_json& event : batch.events) {
                numbers.push_back(event.at("n").get<std::int64_t>());
            }
        }
        return numbers;
    }

    static std::uint64_t SumOf(const std::vector<Batch>& batches, const char* member) {
        std::uint64_t sum = 0;
        for (const Batch& batch : batches) {
            sum += batch.header.at(member).get<std::uint64_t>();
        }
        return sum;
    }

    static std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
        std::vector<std::int64_t> numbers;
        for (std::int64_t i = from; i < to; ++i) {
            numbers.push_back(i);
        }
        return numbers;
    }

    std::size_t BatchFileCount() const {
        const std::vector<fs::path> entries = Entries(folder_);
        return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const fs::path& entry) {
            return entry.extension() == ".jsonl";
        }));
    }

    // The folder's files that are not batch files (temporaries, count files, anything else).
    static std::vector<fs::path> OtherFiles(const fs::path& folder) {
        std::vector<fs::path> others;
        for (const fs::path& entry : Entries(folder)) {
            if (entry.extension() != ".jsonl") {
                others.push_back(entry);
            }
        }
        return others;
    }

    fs::path root_;
    fs::path folder_;
    AnalyticsImpl* impl_ = nullptr;
    std::vector<std::string> changedSettings_;
};

} // namespace engine_test
