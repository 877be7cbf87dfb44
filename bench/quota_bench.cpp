// The writer in a save folder of 5,500 batch files held at its quota: one event written and
// flushed per iteration, the quota listing the folder when it is due, against the same engine
// with one more listing of the folder after every write through the seam (the cost of looking
// at the folder after each file). The ratio of the two is what the quota's looks save.

#include "Analytics/Analytics.h"

#include <AnalyticsSeam.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFolderFiles = 5500;

// The native file system, listing the folder once more after each batch file is renamed into it.
class ListingAfterEachWrite final : public analytics_engine::FileSystemWrapper {
public:
    ListingAfterEachWrite() : FileSystemWrapper(analytics_engine::NativeFileSystem()) {}
    int Rename(const fs::path& from, const fs::path& to) override {
        const int error = FileSystemWrapper::Rename(from, to);
        std::vector<analytics_engine::FolderEntry> entries;
        FileSystemWrapper::List(to.parent_path(), entries);
        benchmark::DoNotOptimize(entries.data());
        return error;
    }
};

// A folder of kFolderFiles small batch files dated 2026, older than anything the engine writes;
// returns the bytes they hold.
std::uint64_t FillFolder(const fs::path& folder) {
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    const std::string content = "{\"batchId\":\"0123456789abcdef0123456789abcdef\",\"dropped\":0,\"removed\":0,"
                                "\"events\":1}\n{\"action\":\"filler\",\"data\":{\"text\":\"" +
                                std::string(200, 'f') + "\"}}\n";
    for (int i = 0; i < kFolderFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "20260101T%02d%02d%02d000Z-1-%010d.jsonl", i / 3600, i / 60 % 60, i % 60,
                      i + 1);
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    return static_cast<std::uint64_t>(kFolderFiles) * content.size();
}

std::wstring SavePath(const fs::path& folder) {
    std::wstring units;
    for (char byte : folder.string()) {
        units += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    return units + L'\\';
}

void WriteIntoAFullFolder(benchmark::State& state, analytics_engine::FileSystem* fileSystem) {
    const fs::path folder = fs::temp_directory_path() / "vek-quota-bench";
    const std::uint64_t quota = FillFolder(folder);
    const std::string quotaText = std::to_string(quota);
#if defined(_WIN32)
    _putenv_s("VEKANALYTICS_QUOTA_BYTES", quotaText.c_str());
#else
    setenv("VEKANALYTICS_QUOTA_BYTES", quotaText.c_str(), 1);
#endif
    analytics_engine::InstallFileSystem(fileSystem);
    AnalyticsContainer* container = AnalyticsContainer::GetInstance();
    container->Initialize();
    AnalyticsImpl* impl = container->GetImpl();
    impl->SetAnalyticsSavePath(SavePath(folder));
    std::int64_t number = 0;
    for (auto _ : state) {
        AnalyticsNode event;
        event.append("action", AnalyticsNode(std::string("bench")));
        event.append("n", AnalyticsNode(number++));
        {
            std::lock_guard<std::mutex> lock(*impl->dataMutex);
            impl->GetUserDataNode()->append(event);
        }
        impl->Flush();
    }
    container->UnInitialize();
    analytics_engine::InstallFileSystem(nullptr);
    std::error_code error;
    fs::remove_all(folder, error);
}

void QuotaLooksWhenDue(benchmark::State& state) { WriteIntoAFullFolder(state, nullptr); }

void QuotaLooksAfterEachWrite(benchmark::State& state) {
    ListingAfterEachWrite fileSystem;
    WriteIntoAFullFolder(state, &fileSystem);
}

} // namespace

BENCHMARK(QuotaLooksAfterEachWrite)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(QuotaLooksWhenDue)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
