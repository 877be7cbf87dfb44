// The inspector's reports of a folder with many distinct action words and tags: the JSON report
// against the text report of the same folder, and against building the same members by a search
// per insertion. A ratio to the text report that grows with the number of words would mean a
// search per insertion.

#include "folder_report.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

vekinspect::Report ReportOfDistinctWords(std::size_t words) {
    vekinspect::Report report;
    for (std::size_t i = 0; i < words; ++i) {
        const std::string number = std::to_string(1000000 + i);
        report.eventsPerAction.emplace_hint(report.eventsPerAction.end(), "word " + number, 1);
        report.eventsPerTag.emplace_hint(report.eventsPerTag.end(), "tag-" + number + "x", 1);
        report.eventsPerLayout.emplace_hint(report.eventsPerLayout.end(), "layout " + number + "x", 1);
    }
    report.batchFiles.push_back("a.jsonl");
    return report;
}

void JsonReport(benchmark::State& state) {
    const vekinspect::Report report = ReportOfDistinctWords(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(vekinspect::ToJson(report).dump(2));
    }
    state.SetComplexityN(state.range(0));
}

void TextReport(benchmark::State& state) {
    const vekinspect::Report report = ReportOfDistinctWords(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::ostringstream out;
        vekinspect::PrintText(report, out);
        benchmark::DoNotOptimize(out.str());
    }
    state.SetComplexityN(state.range(0));
}

// The way the report was built before: each member set through the ordered object's operator[],
// which searches the members so far. Only up to 10,000 words: it grows with the square.
void JsonBySearchingInsertion(benchmark::State& state) {
    const vekinspect::Report report = ReportOfDistinctWords(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        vektools::Json doc;
        for (const auto& [word, count] : report.eventsPerAction) {
            doc["eventsPerAction"][word] = count;
        }
        for (const auto& [tag, count] : report.eventsPerTag) {
            doc["eventsPerTag"][tag] = count;
        }
        for (const auto& [layout, count] : report.eventsPerLayout) {
            doc["eventsPerLayout"][layout] = count;
        }
        benchmark::DoNotOptimize(doc.dump(2));
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(JsonBySearchingInsertion)
    ->RangeMultiplier(2)
    ->Range(2500, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(JsonReport)->RangeMultiplier(2)->Range(2500, 160000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(TextReport)->RangeMultiplier(2)->Range(10000, 160000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
