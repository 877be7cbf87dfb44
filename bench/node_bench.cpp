// The event tree's own costs, against baselines in this program:
// - building a click event's tree the way the library does (action, a tags list of three
//   strings, the timestamp), appending it to a held node by copy and freeing it after every
//   300, against the same strings in a plain held struct (what the floor holds);
// - copying a built tree (a reference count) against copying its strings;
// - writing held trees as JSON lines, against nlohmann-json dumping the same events;
// - writing a batch's event lines as the engine's writer does (one call for the batch) for the
//   benchmark's ButtonAction with two common tags, against nlohmann-json on the same events,
//   and the same lines from trees built on another thread just before (as the engine's writer
//   reads them: from another core's cache);
// - freeing held trees, also as the engine's writer frees them: a merged file's events, built on
//   another thread and written out just before.
// Each reports the heap allocations per event, counted by this program's operator new.
// Run: cmake --workflow --preset bench && build/bench/bin/node_bench

#include "Analytics/Analytics.h"
#include "heap_count.h"
#include "json_writer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kAction = "action";
const std::string kTags = "tags";
const std::string kTimestamp = "timestamp";
const std::string kPrint = "Print";
const std::string kClick = "click";
const std::string kButton = "button";
const std::string kSite = "site:A";
constexpr std::int64_t kTime = 1741944413042;
// Events held before they are handed on, as the library's send threshold.
constexpr int kBatch = 300;

void CountAllocations(benchmark::State& state, std::uint64_t before, int eventsPerIteration = 1) {
    const double events = static_cast<double>(state.iterations()) * eventsPerIteration;
    state.counters["allocs_per_event"] = static_cast<double>(vekbench::ThreadAllocations() - before) / events;
}

// Appends by copy, as the library does.
void Put(AnalyticsNode& parent, const std::string& key, const AnalyticsNode& child) { parent.append(key, child); }

const std::vector<std::string> kClickTags = {kClick, kButton, kSite};
// The benchmark programs' ButtonAction: its own two tags and two common ones.
const std::vector<std::string> kButtonActionTags = {kClick, kButton, "site:bench", "tier:1"};

// As the library's GetData and SubmitAnalyticsObject build and stamp a click event.
AnalyticsObjectData ClickTree(const std::string& action = kPrint,
                              const std::vector<std::string>& tagList = kClickTags) {
    AnalyticsObjectData data;
    Put(*data.rootNode, kAction, AnalyticsNode(action));
    AnalyticsNode tags;
    for (const std::string& tag : tagList) {
        const AnalyticsNode value(tag);
        tags.append(value);
    }
    Put(*data.rootNode, kTags, tags);
    Put(*data.rootNode, kTimestamp, AnalyticsNode(kTime));
    return data;
}

void BM_BuildAndHoldTree(benchmark::State& state) {
    AnalyticsNode held;
    const std::uint64_t before = vekbench::ThreadAllocations();
    for (auto _ : state) {
        const AnalyticsObjectData data = ClickTree();
        held.append(*data.rootNode);
        if (held.size() == kBatch) {
            held.clear();
        }
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_BuildAndHoldTree);

struct PlainEvent {
    std::string action;
    std::vector<std::string> tags;
    std::int64_t timestamp;
};

void BM_BuildAndHoldPlain(benchmark::State& state) {
    std::vector<PlainEvent> held;
    held.reserve(kBatch);
    const std::uint64_t before = vekbench::ThreadAllocations();
    for (auto _ : state) {
        held.push_back(PlainEvent{kPrint, {kClick, kButton, kSite}, kTime});
        if (held.size() == kBatch) {
            held.clear();
        }
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_BuildAndHoldPlain);

void BM_CopyTree(benchmark::State& state) {
    const AnalyticsObjectData data = ClickTree();
    const std::uint64_t before = vekbench::ThreadAllocations();
    for (auto _ : state) {
        AnalyticsNode copy(*data.rootNode);
        benchmark::DoNotOptimize(copy);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_CopyTree);

void BM_CopyPlain(benchmark::State& state) {
    const PlainEvent event{kPrint, {kClick, kButton, kSite}, kTime};
    const std::uint64_t before = vekbench::ThreadAllocations();
    for (auto _ : state) {
        PlainEvent copy(event);
        benchmark::DoNotOptimize(copy);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_CopyPlain);

// Times write(out), which writes a batch's kBatch events as lines into the emptied out.
template <class Write>
void TimeLines(benchmark::State& state, Write write) {
    std::string out;
    const std::uint64_t before = vekbench::ThreadAllocations();
    for (auto _ : state) {
        out.clear();
        write(out);
        benchmark::DoNotOptimize(out);
    }
    CountAllocations(state, before, kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void DumpLines(std::string& out, const std::vector<nlohmann::ordered_json>& held) {
    for (const nlohmann::ordered_json& event : held) {
        out += event.dump();
        out += '\n';
    }
}

void BM_WriteTrees(benchmark::State& state) {
    AnalyticsNode held;
    for (int i = 0; i < kBatch; ++i) {
        held.append(*ClickTree().rootNode);
    }
    TimeLines(state, [&held](std::string& out) {
        for (unsigned int i = 0; i < held.size(); ++i) {
            analytics_engine::AppendJson(out, held.childAt(i));
            out += '\n';
        }
    });
}
BENCHMARK(BM_WriteTrees);

void BM_WriteNlohmann(benchmark::State& state) {
    std::vector<nlohmann::ordered_json> held;
    for (int i = 0; i < kBatch; ++i) {
        held.push_back({{kAction, kPrint}, {kTags, {kClick, kButton, kSite}}, {kTimestamp, kTime}});
    }
    TimeLines(state, [&held](std::string& out) { DumpLines(out, held); });
}
BENCHMARK(BM_WriteNlohmann);

// The action words of event_bench's ButtonAction: a stream number, '.', a counter.
std::string ActionWord(int i) { return "0." + std::to_string(100000 + i); }

void BM_WriteBatchLines(benchmark::State& state) {
    AnalyticsNode held;
    for (int i = 0; i < kBatch; ++i) {
        held.append(*ClickTree(ActionWord(i), kButtonActionTags).rootNode);
    }
    TimeLines(state, [&held](std::string& out) { analytics_engine::AppendJsonLines(out, held, 0); });
}
BENCHMARK(BM_WriteBatchLines);

// A held list of events ButtonAction trees, built on a thread of its own that has ended: as the
// engine's writer meets them, from another core's cache.
AnalyticsNode HeldBuiltElsewhere(int events) {
    AnalyticsNode held;
    std::thread builder([&held, events] {
        for (int i = 0; i < events; ++i) {
            held.append(*ClickTree(ActionWord(i), kButtonActionTags).rootNode);
        }
    });
    builder.join();
    return held;
}

// As the engine's writer meets them: each batch built on another thread just before, so that
// the writer's reads of the trees miss its caches as they do in the engine.
void BM_WriteBatchLinesBuiltElsewhere(benchmark::State& state) {
    std::string out;
    const std::uint64_t before = vekbench::ThreadAllocations();
    for (auto _ : state) {
        state.PauseTiming();
        AnalyticsNode held = HeldBuiltElsewhere(kBatch);
        out.clear();
        state.ResumeTiming();
        analytics_engine::AppendJsonLines(out, held, 0);
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        held.clear();
        state.ResumeTiming();
    }
    CountAllocations(state, before, kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WriteBatchLinesBuiltElsewhere);

void BM_WriteBatchNlohmann(benchmark::State& state) {
    std::vector<nlohmann::ordered_json> held;
    for (int i = 0; i < kBatch; ++i) {
        held.push_back({{kAction, ActionWord(i)}, {kTags, kButtonActionTags}, {kTimestamp, kTime}});
    }
    TimeLines(state, [&held](std::string& out) { DumpLines(out, held); });
}
BENCHMARK(BM_WriteBatchNlohmann);

void BM_FreeTrees(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        AnalyticsNode held;
        for (int i = 0; i < kBatch; ++i) {
            held.append(*ClickTree().rootNode);
        }
        state.ResumeTiming();
        held.clear();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FreeTrees);

// Events the writer puts into one file when hand-overs queued up: more than the core's own cache
// holds, so that freeing them reads memory as the writer does.
constexpr int kMergedBatch = 5000;

void BM_FreeTreesWrittenElsewhere(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        state.PauseTiming();
        AnalyticsNode held = HeldBuiltElsewhere(kMergedBatch);
        out.clear();
        analytics_engine::AppendJsonLines(out, held, 0);
        benchmark::DoNotOptimize(out);
        state.ResumeTiming();
        held.clear();
    }
    state.SetItemsProcessed(state.iterations() * kMergedBatch);
}
BENCHMARK(BM_FreeTreesWrittenElsewhere);

} // namespace

BENCHMARK_MAIN();
