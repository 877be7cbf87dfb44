// The cost of recording one event, against baselines in the same binary:
// - BM_Floor, BM_FloorWithBatchFile, BM_HandRoll, BM_MandatedFloor: the baselines of
//   baselines.h, the mandated-work floor persisted as BM_ButtonAction is (below);
// - BM_SpdlogSync, BM_SpdlogAsync: spdlog's file loggers writing the same line
//   (spdlog_baseline.h), flushed as often as BM_ButtonAction;
// - BM_ButtonAction: the library's ButtonAction with two common tags on our engine, persisted:
//   a flush every 9,000 events inside the timed loop, each of N threads flushing after every
//   9,000 / N of its own events and waiting for the write: so every thread pays its share of the
//   writing, and at most 9,000 events are ever unwritten, below the engine's cap of 10,000;
//   after each run the save folder is checked to hold every event once, with "dropped" 0;
// - BM_ButtonActionCalls: the same calls from one thread with the flushes outside the timed part;
// - BM_DisabledButtonAction against BM_AtomicLoadAndReturn: a call while the switch is off,
//   against a call of a function here that loads an atomic flag and returns;
// - BM_HeldBytes_*: the heap bytes held and the allocations made per event while 250 events
//   are held, counted by this program's operator new.
// Run: cmake --workflow --preset bench && build/bench/bin/event_bench
// The program fails (exit status 1) when a save folder check fails.

#include "baselines.h"
#include "bench_support.h"
#include "heap_count.h"
#include "spdlog_baseline.h"

#include <VekAnalytics/VekAnalytics.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#if defined(_WIN32)
#define VEK_BENCH_NOINLINE __declspec(noinline)
#else
#define VEK_BENCH_NOINLINE __attribute__((noinline))
#endif

namespace {

// Events recorded, by all threads together, between two flushes in BM_ButtonAction.
constexpr std::int64_t kFlushInterval = 9000;
// Events held while BM_HeldBytes_* count, fewer than the 300 at which anything is written.
constexpr int kHeldEvents = 250;

std::filesystem::path g_saveFolder;
std::filesystem::path g_baselineFolder;
vekbench::EventLedger g_ledger;
std::unique_ptr<vekbench::Floor> g_floor;
std::unique_ptr<vekbench::HandRoll> g_handRoll;
std::unique_ptr<vekbench::MandatedFloor> g_mandatedFloor;
std::unique_ptr<vekbench::SpdlogBaseline> g_spdlog;
bool g_failed = false;
vekbench::FolderCheck g_total;

// Checks the save folder against the streams recorded since the last check and adds it up.
void CheckSaveFolder() {
    const vekbench::FolderCheck check = g_ledger.CheckAndClear(g_saveFolder);
    if (!check.ok()) {
        g_failed = true;
        std::fprintf(stderr, "save folder check: %s\n", check.Describe().c_str());
    }
    g_total.expected += check.expected;
    g_total.saved += check.saved;
    g_total.files += check.files;
    g_total.dropped += check.dropped;
    g_total.removed += check.removed;
    g_total.duplicates += check.duplicates;
    g_total.missing += check.missing;
    g_total.foreign += check.foreign;
    g_total.problems += check.problems;
}

void FlushAndCheck(const benchmark::State&) {
    VekAnalytics::Flush();
    CheckSaveFolder();
}

void MakeFloor(const benchmark::State&) { g_floor = std::make_unique<vekbench::Floor>(std::filesystem::path()); }
void MakeFloorWithBatchFile(const benchmark::State&) {
    vekbench::EmptyFolder(g_baselineFolder);
    g_floor = std::make_unique<vekbench::Floor>(g_baselineFolder);
}
void RemoveFloor(const benchmark::State&) {
    g_floor.reset();
    vekbench::EmptyFolder(g_baselineFolder);
}
void MakeHandRoll(const benchmark::State&) {
    vekbench::EmptyFolder(g_baselineFolder);
    g_handRoll = std::make_unique<vekbench::HandRoll>(g_baselineFolder);
}
void RemoveHandRoll(const benchmark::State&) {
    g_handRoll.reset();
    vekbench::EmptyFolder(g_baselineFolder);
}

void MakeMandatedFloor(const benchmark::State&) {
    vekbench::EmptyFolder(g_baselineFolder);
    g_mandatedFloor = std::make_unique<vekbench::MandatedFloor>(g_baselineFolder, vekbench::CommonTags());
}
void RemoveMandatedFloor(const benchmark::State&) {
    g_mandatedFloor.reset();
    vekbench::EmptyFolder(g_baselineFolder);
}
void MakeSpdlogSync(const benchmark::State&) {
    vekbench::EmptyFolder(g_baselineFolder);
    g_spdlog =
        std::make_unique<vekbench::SpdlogBaseline>(g_baselineFolder / "spdlog.jsonl",
                                                   vekbench::SpdlogBaseline::Mode::Synchronous, vekbench::CommonTags());
}
void MakeSpdlogAsync(const benchmark::State&) {
    vekbench::EmptyFolder(g_baselineFolder);
    g_spdlog = std::make_unique<vekbench::SpdlogBaseline>(g_baselineFolder / "spdlog.jsonl",
                                                          vekbench::SpdlogBaseline::Mode::Asynchronous,
                                                          vekbench::CommonTags());
}
void RemoveSpdlog(const benchmark::State&) {
    g_spdlog.reset();
    vekbench::EmptyFolder(g_baselineFolder);
}

void SwitchOff(const benchmark::State&) { VekAnalytics::SetAnalyticsEnabled(false); }
void SwitchOn(const benchmark::State&) { VekAnalytics::SetAnalyticsEnabled(true); }

void EveryThreadCount(benchmark::internal::Benchmark* benchmark) {
    for (const int threads : {1, 2, 4, 8}) {
        benchmark->Threads(threads);
    }
    benchmark->UseRealTime();
}

void BM_Floor(benchmark::State& state) {
    vekbench::ActionWord word(0);
    for (auto _ : state) {
        g_floor->Record(word.Next());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor)->Setup(MakeFloor)->Teardown(RemoveFloor)->Apply(EveryThreadCount);

void BM_FloorWithBatchFile(benchmark::State& state) {
    vekbench::ActionWord word(0);
    for (auto _ : state) {
        g_floor->Record(word.Next());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorWithBatchFile)->Setup(MakeFloorWithBatchFile)->Teardown(RemoveFloor)->Apply(EveryThreadCount);

void BM_HandRoll(benchmark::State& state) {
    vekbench::ActionWord word(0);
    for (auto _ : state) {
        g_handRoll->Record(word.Next());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandRoll)->Setup(MakeHandRoll)->Teardown(RemoveHandRoll)->Apply(EveryThreadCount);

// Records with record and, as BM_ButtonAction, calls flush after each thread's share of every
// 9,000 events.
template <class Record, class Flush>
void RecordPersisted(benchmark::State& state, vekbench::ActionWord& word, Record record, Flush flush) {
    const std::int64_t share = kFlushInterval / state.threads();
    std::int64_t sinceFlush = 0;
    for (auto _ : state) {
        record(word.Next());
        if (++sinceFlush == share) {
            flush();
            sinceFlush = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MandatedFloor(benchmark::State& state) {
    vekbench::ActionWord word(0);
    RecordPersisted(
        state, word, [](const std::string& action) { g_mandatedFloor->Record(action); },
        [] { g_mandatedFloor->Flush(); });
}
BENCHMARK(BM_MandatedFloor)->Setup(MakeMandatedFloor)->Teardown(RemoveMandatedFloor)->Apply(EveryThreadCount);

void BM_SpdlogSync(benchmark::State& state) {
    vekbench::ActionWord word(0);
    RecordPersisted(
        state, word, [](const std::string& action) { g_spdlog->Record(action); }, [] { g_spdlog->Flush(); });
}
BENCHMARK(BM_SpdlogSync)->Setup(MakeSpdlogSync)->Teardown(RemoveSpdlog)->Apply(EveryThreadCount);

void BM_SpdlogAsync(benchmark::State& state) {
    vekbench::ActionWord word(0);
    RecordPersisted(
        state, word, [](const std::string& action) { g_spdlog->Record(action); }, [] { g_spdlog->Flush(); });
}
BENCHMARK(BM_SpdlogAsync)->Setup(MakeSpdlogAsync)->Teardown(RemoveSpdlog)->Apply(EveryThreadCount);

void BM_ButtonAction(benchmark::State& state) {
    const std::uint32_t stream = g_ledger.OpenStream();
    vekbench::ActionWord word(stream);
    RecordPersisted(
        state, word, [](const std::string& action) { VekAnalytics::ButtonAction(action); },
        [] { VekAnalytics::Flush(); });
    g_ledger.CloseStream(stream, word.count());
}
BENCHMARK(BM_ButtonAction)->Teardown(FlushAndCheck)->Apply(EveryThreadCount);

// BM_ButtonAction with its flushes left out of the time: what the calls alone cost the client
// thread, while the writer writes beside it. Against BM_ButtonAction it shows the share of the
// waits for the writer; against BM_Floor, the event's own cost.
void BM_ButtonActionCalls(benchmark::State& state) {
    const std::uint32_t stream = g_ledger.OpenStream();
    vekbench::ActionWord word(stream);
    std::int64_t sinceFlush = 0;
    for (auto _ : state) {
        VekAnalytics::ButtonAction(word.Next());
        if (++sinceFlush == kFlushInterval) {
            state.PauseTiming();
            VekAnalytics::Flush();
            state.ResumeTiming();
            sinceFlush = 0;
        }
    }
    g_ledger.CloseStream(stream, word.count());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ButtonActionCalls)->Teardown(FlushAndCheck)->UseRealTime();

std::atomic<bool> g_benchSwitch{false};

// The least an event function can do while its switch is off.
VEK_BENCH_NOINLINE void AtomicLoadAndReturn(const std::string& action) {
    if (g_benchSwitch.load(std::memory_order_acquire)) {
        benchmark::DoNotOptimize(action);
    }
}

void BM_AtomicLoadAndReturn(benchmark::State& state) {
    const std::string action = "Print";
    for (auto _ : state) {
        AtomicLoadAndReturn(action);
    }
}
BENCHMARK(BM_AtomicLoadAndReturn);

void BM_DisabledButtonAction(benchmark::State& state) {
    const std::string action = "Print";
    for (auto _ : state) {
        VekAnalytics::ButtonAction(action);
    }
}
BENCHMARK(BM_DisabledButtonAction)->Setup(SwitchOff)->Teardown(SwitchOn);

// Records kHeldEvents events per iteration with the heap counted, then clears them uncounted;
// reports the bytes still held and the allocations made, per event.
template <class Record, class Clear>
void MeasureHeld(benchmark::State& state, Record record, Clear clear) {
    std::uint64_t allocations = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::uint64_t before = vekbench::ThreadAllocations();
        {
            const vekbench::HeldBytes held;
            for (int i = 0; i < kHeldEvents; ++i) {
                record();
            }
            bytes += held.bytes();
        }
        allocations += vekbench::ThreadAllocations() - before;
        state.PauseTiming();
        clear();
        state.ResumeTiming();
    }
    const double events = static_cast<double>(state.iterations()) * kHeldEvents;
    state.counters["bytes_per_event"] = static_cast<double>(bytes) / events;
    state.counters["allocs_per_event"] = static_cast<double>(allocations) / events;
}

void BM_HeldBytes_Floor(benchmark::State& state) {
    vekbench::Floor floor{std::filesystem::path()};
    vekbench::ActionWord word(0);
    MeasureHeld(
        state, [&] { floor.Record(word.Next()); }, [&] { floor.Clear(); });
}
BENCHMARK(BM_HeldBytes_Floor)->Iterations(20);

void BM_HeldBytes_HandRoll(benchmark::State& state) {
    vekbench::HandRoll handRoll{g_baselineFolder};
    vekbench::ActionWord word(0);
    MeasureHeld(
        state, [&] { handRoll.Record(word.Next()); }, [&] { handRoll.Clear(); });
}
BENCHMARK(BM_HeldBytes_HandRoll)->Iterations(20);

void BM_HeldBytes_ButtonAction(benchmark::State& state) {
    const std::uint32_t stream = g_ledger.OpenStream();
    vekbench::ActionWord word(stream);
    MeasureHeld(
        state, [&] { VekAnalytics::ButtonAction(word.Next()); }, [] { VekAnalytics::Flush(); });
    g_ledger.CloseStream(stream, word.count());
}
BENCHMARK(BM_HeldBytes_ButtonAction)->Iterations(20)->Teardown(FlushAndCheck);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::filesystem::path drive = std::filesystem::current_path() / "event_bench_drive";
    g_saveFolder = vekbench::StartEngine(drive);
    g_baselineFolder = drive / "baseline";
    vekbench::EmptyFolder(g_baselineFolder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vekbench::StopEngine();
    CheckSaveFolder();
    std::fprintf(stderr, "save folder, all runs: %s\n", g_total.Describe().c_str());
    if (g_failed) {
        return 1;
    }
    std::filesystem::remove_all(drive);
    return 0;
}
