// The cost of recording one event on our engine, with the batch writes at every 300th event
// included. Run: cmake --workflow --preset bench && build/bench/bin/event_bench

#include <VekAnalytics/VekAnalytics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Starts the engine once, on a save folder of the benchmark's own under the working directory,
// for every benchmark and thread of the run.
class Session {
public:
    Session() {
        const std::filesystem::path drive = std::filesystem::current_path() / "event_bench_drive";
        std::filesystem::remove_all(drive);
        std::filesystem::create_directories(drive);
#if defined(_WIN32)
        _putenv_s("SYSTEMDRIVE", drive.string().c_str());
#else
        setenv("SYSTEMDRIVE", drive.string().c_str(), 1);
#endif
        VekAnalytics::Initialize();
        VekAnalytics::SetCommonTags({{"site", "bench"}, {"tier", "1"}});
        VekAnalytics::SetAnalyticsEnabled(true);
    }
    ~Session() {
        VekAnalytics::SetAnalyticsEnabled(false);
        VekAnalytics::UnInitialize();
    }
};

void BM_ButtonAction(benchmark::State& state) {
    static Session session;
    const std::string action = "Print";
    for (auto _ : state) {
        VekAnalytics::ButtonAction(action);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ButtonAction)->Threads(1)->Threads(4)->UseRealTime();

void BM_SendAnalyticsData(benchmark::State& state) {
    static Session session;
    const std::map<std::string, std::string> data = {{"groupType", "Static"}, {"noOfPelixJobs", "12"}};
    const std::vector<std::string> tags = {"jobGroup"};
    for (auto _ : state) {
        VekAnalytics::SendAnalyticsData("CreateJobGroup", data, tags);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendAnalyticsData);

} // namespace
