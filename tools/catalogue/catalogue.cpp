// Writes the event catalogue (docs/events.md): makes every sample call once on the real library
// and engine, checks that each saved the event the table of samples expects and that it fits its
// layout in the table of event layouts, and shows the record each call saved, the layouts and the
// words the enumerations are saved as.
//
// Usage: vek_catalogue <work folder> <output file>
// The work folder (created when missing, and it must be empty) stands in for the system drive;
// the engine saves its batch files under it.

#include "sample_calls.h"

#include "VekAnalytics/VekAnalytics.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vektools::Json;
using vektools::SampleCall;
using vektools::SampleSection;

// Shown in place of what changes from run to run, so that the file does not.
constexpr std::int64_t kSampleTimestamp = 1741944413042;
const char* const kSampleBatchId = "00112233445566778899aabbccddeeff";

struct SectionInfo {
    SampleSection section;
    const char* title;
    const char* about;
};

const SectionInfo kSections[] = {
    {SampleSection::CoreUi, "Core user-interface events",
     "Generic commands, views, check boxes and choice boxes (`VekAnalytics/VekAnalytics.h`)."},
    {SampleSection::Cloud, "Cloud connection",
     "Steps of the connection to the VekZu cloud service (`VekAnalytics/VekZuAnalytics.h`)."},
    {SampleSection::Maintenance, "Server maintenance",
     "Server health reports and updater reports (`VekAnalytics/Maintenance.h`)."},
    {SampleSection::Workspace, "Workspace",
     "Views, filters, inline edits, the launch pad, job groups, single sign-on, advanced search and "
     "server connections (`VekAnalytics/WorkspaceAnalytics.h`, `JobGroupAnalytics.h`, `SSOAnalytics.h`, "
     "`AdvancedSearch.h`, `ServerConnections.h`)."},
    {SampleSection::Archive, "Archive manager",
     "Commands, status, locations, the job list and server migrations "
     "(`VekAnalytics/JobHouseAnalytics.h`)."},
};

// The saved line with its timestamp's digits replaced; the rest is shown byte for byte.
std::string ShownLine(const std::string& line) {
    const std::string marker = ",\"timestamp\":";
    const std::size_t at = line.rfind(marker);
    if (at == std::string::npos || line.back() != '}') {
        throw std::runtime_error("the line does not end in \"timestamp\": " + line);
    }
    return line.substr(0, at + marker.size()) + std::to_string(kSampleTimestamp) + "}";
}

std::string ShownHeader(Json header) {
    if (header.contains("batchId")) {
        header["batchId"] = kSampleBatchId;
    }
    return header.dump();
}

// What each call saved: one batch file per call, holding that call's event.
struct Saved {
    Json header;
    std::vector<vektools::SavedEvent> events;
};

Saved RecordSamples(const fs::path& drive) {
    const fs::path folder =
        vektools::StartSampleRecording(drive.string(), "", {"VekServer Client", "7.2.0", "catalogue"}, "");
    for (const SampleCall& sample : vektools::SampleCalls()) {
        sample.call();
        VekAnalytics::Flush();
    }
    VekAnalytics::SetAnalyticsEnabled(false);
    VekAnalytics::UnInitialize();

    const std::vector<SampleCall>& samples = vektools::SampleCalls();
    const std::vector<vektools::SavedBatch> batches = vektools::ReadSaveFolder(folder);
    if (batches.size() != samples.size()) {
        throw std::runtime_error(std::to_string(samples.size()) + " calls, each flushed, saved " +
                                 std::to_string(batches.size()) + " batch files");
    }
    Saved saved;
    std::string faults;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const vektools::SavedBatch& batch = batches[i];
        const std::string file = batch.file.filename().string();
        for (const vektools::ReadProblem& problem : batch.problems) {
            faults += "\n  " + file + ":" + std::to_string(problem.line) + ": " + problem.message;
        }
        if (batch.events.size() != 1) {
            faults += "\n  " + file + ": " + std::to_string(batch.events.size()) + " events, not one";
            continue;
        }
        const Json event = vektools::WithoutTimestamp(batch.events.front().value);
        if (event != samples[i].expected) {
            faults += "\n  sample " + samples[i].name + " saved " + event.dump() + "\n    the table expects " +
                      samples[i].expected.dump();
        }
        const vektools::Verdict verdict = vektools::CheckEventAgainst(batch.events.front().value, samples[i].layout);
        if (verdict.kind != vektools::Verdict::Kind::Fits) {
            faults += "\n  sample " + samples[i].name + " does not fit the layout \"" + samples[i].layout +
                      "\": " + verdict.reason;
        }
        saved.events.push_back(batch.events.front());
    }
    if (!faults.empty()) {
        throw std::runtime_error("the saved events differ from the table of samples (tools/samples):" + faults);
    }
    saved.header = batches.front().header;
    return saved;
}

std::string TagList(const Json& event) {
    const auto tags = event.find("tags");
    if (tags == event.end()) {
        return "none (the record has no \"tags\" member)";
    }
    if (tags->empty()) {
        return "none (an empty list)";
    }
    std::string text;
    for (const Json& tag : *tags) {
        text += (text.empty() ? "`" : ", `") + tag.dump() + "`";
    }
    return text;
}

void WriteSample(std::ostream& out, const SampleCall& sample, const vektools::SavedEvent& saved) {
    const auto action = saved.value.find("action");
    out << "- Sample: `" << sample.name << "`\n";
    out << "- Action: " << (action == saved.value.end() ? "none" : "`" + action->dump() + "`") << "\n";
    out << "- Tags: " << TagList(saved.value) << "\n";
    out << "- Layout: " << sample.layout << "\n";
    out << "\n```json\n" << ShownLine(saved.text) << "\n```\n\n";
}

// Every layout of the table, and the words of the enumerations.
void WriteLayouts(std::ostream& out) {
    out << "## Layouts\n\n"
           "What each layout named above holds, from the table of event layouts\n"
           "(`tools/samples/event_layouts.cpp`); the inspector checks saved events against it. Data keys\n"
           "are listed in the order they are written in.\n\n";
    for (const vektools::Layout& layout : vektools::EventLayouts()) {
        out << "- " << layout.name << ": " << vektools::DescribeLayout(layout) << "\n";
    }
    out << "\n## Saved words\n\n"
           "The words an enumeration's values are saved as, from value 0 up.\n\n";
    for (const vektools::SavedWords& saved : vektools::EnumerationWords()) {
        out << "- `" << saved.enumeration << "`:";
        for (std::size_t i = 0; i < saved.words.size(); ++i) {
            out << (i == 0 ? " " : ", ") << i << " `" << saved.words[i] << "`";
        }
        out << "\n";
    }
    out << "\n";
}

void WriteIntroduction(std::ostream& out, const Json& header) {
    const auto common = vektools::SampleCommonTags().begin();
    out << "# Event catalogue\n\n"
           "<!-- Generated by tools/catalogue from the library itself; do not edit by hand. -->\n\n"
           "Generated file: every exported event function of VekAnalytics, every overload, called with\n"
           "sample values on the real library and engine, with the record the engine saved. The calls and\n"
           "the events they must save are the table of samples in `tools/samples/sample_calls.cpp`, which\n"
           "the recorded session replays too; the catalogue fails when a saved event differs from the\n"
           "table or does not fit its layout. Regenerate this file with `tools/update-catalogue.sh` after\n"
           "changing an event or a layout; the test `catalogue` fails while it differs from what the\n"
           "library records and the table of layouts holds.\n\n"
           "## How to read a record\n\n"
           "Each record below is one event line of a batch file (see docs/batch-format.md)\n"
           "exactly as the engine saved it, except for the value of `\"timestamp\"` (milliseconds since\n"
           "1970), which is replaced by the sample value "
        << kSampleTimestamp
        << ".\n\n"
           "- Sample: the sample's name in the table (and in the session's and the tests' reports).\n"
           "- Action: the value of `\"action\"`, the event's action word. Where the function takes an\n"
           "  `action` or `name` argument, it is that argument's sample value.\n"
           "- Tags: the entries of `\"tags\"`, in order. The catalogue runs with the common tag `"
        << common->first << "` = `" << common->second
        << "`\n"
           "  (`SetCommonTags`), so an event whose tags end with `\""
        << common->first << ":" << common->second
        << "\"` carries the common tags; one\n"
           "  without it never does.\n"
           "- Layout: the layout the record fits, described under Layouts at the end.\n\n"
           "Every batch file starts with a header line before its events; the catalogue's batches hold one\n"
           "event each"
        << (header.contains("batchId") ? std::string(" (the `\"batchId\"` shown is a sample value)") : std::string())
        << ":\n\n```json\n"
        << ShownHeader(header) << "\n```\n\n";
}

std::string BuildCatalogue(const fs::path& drive) {
    const Saved saved = RecordSamples(drive);
    const std::vector<SampleCall>& samples = vektools::SampleCalls();
    std::ostringstream out;
    WriteIntroduction(out, saved.header);
    for (const SectionInfo& section : kSections) {
        out << "## " << section.title << "\n\n" << section.about << "\n\n";
        const std::string* heading = nullptr;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i].section != section.section) {
                continue;
            }
            if (heading == nullptr || *heading != samples[i].signature) {
                heading = &samples[i].signature;
                out << "### `" << *heading << "`\n\n";
            }
            WriteSample(out, samples[i], saved.events[i]);
        }
    }
    WriteLayouts(out);
    std::string text = out.str();
    text.pop_back(); // one line end at the end of the file, not a blank line
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <work folder> <output file>\n";
        return 2;
    }
    try {
        const fs::path drive = fs::absolute(argv[1]);
        fs::create_directories(drive);
        if (!fs::is_empty(drive)) {
            throw std::runtime_error(drive.string() + " is not empty; give a new or empty work folder");
        }
        const std::string text = BuildCatalogue(drive);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
    } catch (const std::exception& error) {
        std::cerr << "vek_catalogue: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
