// The inspector on arbitrary batch file contents: it reports, never crashes, and every place it
// names lies inside the file.

#include "folder_report.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

using vekfuzz::Require;

// Hands the fuzz bytes to InspectBatch as one batch, then measures the report against a line count
// made here without the inspector's help. The same report is then rendered as text and as JSON, so
// both printers also meet whatever the input put into it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    vekinspect::Report report;
    vekinspect::InspectBatch("fuzz.jsonl", content, report);

    // A last line without a newline still counts: "a\nb" gives 2, "a\n" gives 1 and empty content
    // gives 0.
    std::size_t lines = 0;
    for (std::size_t at = 0; at < content.size(); ++lines) {
        const std::size_t end = content.find('\n', at);
        at = end == std::string::npos ? content.size() : end + 1;
    }
    Require(report.batchFiles.size() == 1, "one batch file read");
    Require(report.events <= lines, "no more events than lines");
    for (const vekinspect::Problem& problem : report.problems) {
        Require(problem.line <= lines, "a problem's line is in the file");
        Require(!problem.message.empty(), "a problem says why");
    }
    for (const vekinspect::Misfit& misfit : report.misfits) {
        Require(misfit.line >= 1 && misfit.line <= lines, "a misfit's line is in the file");
        Require(misfit.event >= 1 && misfit.event <= report.events, "a misfit's place is among the events");
    }
    Require(vekinspect::ExitStatusOf(report) != vekinspect::kExitUsage, "a file read is never a usage error");

    std::ostringstream text;
    vekinspect::PrintText(report, text);
    // With its default strict handler dump throws on a string that is not valid UTF-8; replace
    // keeps such input from ending the run.
    const std::string json = vekinspect::ToJson(report).dump(-1, ' ', false, vektools::Json::error_handler_t::replace);
    Require(vektools::Json::parse(json).at("batches") == 1, "the JSON report reads back");
    return 0;
}
