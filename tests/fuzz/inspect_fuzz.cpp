// The inspector on arbitrary batch file contents: it reports, never crashes, and every place it
// names lies inside the file.

#include "folder_report.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Checks InspectBatch and both ways of printing its report on a single batch made of the raw fuzz
// bytes. A broken check aborts the process, which libFuzzer records as a crash along with the
// input.
void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    vekinspect::Report report;
    vekinspect::InspectBatch("fuzz.jsonl", content, report);

    // Counted apart from the inspector, as the upper bound for the lines and events it reports;
    // text after the last newline is one more line.
    std::size_t lines = 0;
    for (std::size_t at = 0; at < content.size(); ++lines) {
        const std::size_t end = content.find('\n', at);
        at = end == std::string::npos ? content.size() : end + 1;
    }
    Require(report.batchFiles.size() == 1);
    Require(report.events <= lines);
    for (const vekinspect::Problem& problem : report.problems) {
        Require(problem.line <= lines);
        Require(!problem.message.empty());
    }
    for (const vekinspect::Misfit& misfit : report.misfits) {
        Require(misfit.line >= 1 && misfit.line <= lines);
        Require(misfit.event >= 1 && misfit.event <= report.events);
    }
    Require(vekinspect::ExitStatusOf(report) != vekinspect::kExitUsage);

    std::ostringstream text;
    vekinspect::PrintText(report, text);
    // Parsing the dump again shows that it is well-formed JSON, even where replace had to stand in
    // for bytes that are not UTF-8.
    const std::string json = vekinspect::ToJson(report).dump(-1, ' ', false, vektools::Json::error_handler_t::replace);
    Require(vektools::Json::parse(json).at("batches") == 1);
    return 0;
}
