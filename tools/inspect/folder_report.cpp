#include "folder_report.h"

#include "json_value.h"
#include "layouts.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <iomanip>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

namespace vekinspect {
namespace {

namespace fs = std::filesystem;

const std::string kBatchExtension = ".jsonl";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void AddProblem(Report& report, const std::string& file, std::size_t line, std::string message) {
    report.problems.push_back(Problem{file, line, std::move(message)});
}

// A count written by the engine: a non-negative integer.
std::optional<std::uint64_t> CountOf(const Value* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->type == Value::Type::Unsigned) {
        return value->unsignedInteger;
    }
    if (value->type == Value::Type::Integer && value->integer >= 0) {
        return static_cast<std::uint64_t>(value->integer);
    }
    return std::nullopt;
}

std::vector<std::string> HeaderProblems(const Value& header) {
    if (!header.IsObject()) {
        return {std::string("the batch header is a ") + TypeName(header.type) + ", not an object"};
    }
    std::vector<std::string> problems;
    const Value* appInfo = header.Find("appInfo");
    if (appInfo == nullptr || !appInfo->IsObject()) {
        problems.push_back(appInfo == nullptr ? "the batch header lacks \"appInfo\""
                                              : "the batch header's \"appInfo\" is not an object");
    } else {
        for (const char* key : {"info1", "info2", "info3"}) {
            const Value* info = appInfo->Find(key);
            if (info == nullptr || !info->IsString()) {
                problems.push_back(std::string("the batch header's \"appInfo\" has no string \"") + key + "\"");
            }
        }
    }
    for (const char* key : {"dropped", "events"}) {
        if (!CountOf(header.Find(key))) {
            problems.push_back(std::string("the batch header has no count \"") + key + "\"");
        }
    }
    return problems;
}

void Tally(const Value& event, Report& report) {
    if (!event.IsObject()) {
        return;
    }
    if (const Value* action = event.Find("action"); action != nullptr && action->IsString()) {
        ++report.eventsPerAction[action->text];
    }
    std::set<std::string> tags;
    for (const Member& member : event.members) {
        if (member.key == "tags") {
            for (const Member& tag : member.value.members) {
                if (tag.value.IsString()) {
                    tags.insert(tag.value.text);
                }
            }
        }
    }
    for (const std::string& tag : tags) {
        ++report.eventsPerTag[tag];
    }
    if (!event.members.empty() && event.members.back().key == "timestamp" && event.members.back().value.IsInt64()) {
        const std::int64_t time = event.members.back().value.AsInt64();
        report.firstTimestamp = report.hasTimeRange ? std::min(report.firstTimestamp, time) : time;
        report.lastTimestamp = report.hasTimeRange ? std::max(report.lastTimestamp, time) : time;
        report.hasTimeRange = true;
    }
}

void InspectEvent(const std::string& file, std::size_t line, std::size_t index, const std::string& text,
                  Report& report) {
    ++report.events;
    const ParsedLine parsed = ParseJsonLine(text);
    if (!parsed.ok) {
        AddProblem(report, file, line, "the line is not JSON: " + parsed.error);
        return;
    }
    const Value& event = parsed.value;
    Tally(event, report);
    const Verdict verdict = CheckEvent(event);
    const Value* action = event.IsObject() ? event.Find("action") : nullptr;
    const std::string word = action != nullptr && action->IsString() ? action->text : std::string();
    switch (verdict.kind) {
    case Verdict::Kind::Fits:
        ++report.eventsPerLayout[verdict.layout];
        break;
    case Verdict::Kind::UnknownAction: {
        ++report.eventsPerLayout[verdict.layout];
        UnknownAction& unknown = report.unknownActions[word];
        if (unknown.events++ == 0) {
            unknown.firstFile = file;
            unknown.firstLine = line;
        }
        break;
    }
    case Verdict::Kind::Misfit:
        report.misfits.push_back(Misfit{file, line, index, word, verdict.layout, verdict.reason});
        break;
    }
}

} // namespace

bool IsBatchFileName(const std::string& name) { return EndsWith(name, kBatchExtension); }

bool IsTemporaryBatchFileName(const std::string& name) {
    // The engine writes <batch>.jsonl.tmp and renames it to <batch>.jsonl when complete.
    return !IsBatchFileName(name) && name.find(kBatchExtension + ".") != std::string::npos;
}

void InspectBatch(const std::string& name, const std::string& content, Report& report) {
    report.batchFiles.push_back(name);
    if (content.empty()) {
        AddProblem(report, name, 0, "the file is empty: no batch header");
        return;
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < content.size();) {
        const std::size_t end = std::min(content.find('\n', start), content.size());
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    if (content.back() != '\n') {
        AddProblem(report, name, lines.size(), "the last line does not end in a newline: the file was cut short");
    }

    std::size_t firstEvent = 1;
    std::optional<std::uint64_t> expectedEvents;
    const ParsedLine header = ParseJsonLine(lines.front());
    if (!header.ok) {
        AddProblem(report, name, 1, "the batch header is not JSON: " + header.error);
    } else if (header.value.IsObject() && header.value.Find("action") != nullptr) {
        AddProblem(report, name, 1, "the batch header is missing: the first line is an event");
        firstEvent = 0;
    } else {
        const std::vector<std::string> problems = HeaderProblems(header.value);
        for (const std::string& problem : problems) {
            AddProblem(report, name, 1, problem);
        }
        if (problems.empty()) {
            const std::uint64_t dropped = *CountOf(header.value.Find("dropped"));
            report.dropped = dropped > std::numeric_limits<std::uint64_t>::max() - report.dropped
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : report.dropped + dropped;
            expectedEvents = CountOf(header.value.Find("events"));
        }
    }

    for (std::size_t i = firstEvent; i < lines.size(); ++i) {
        InspectEvent(name, i + 1, i - firstEvent + 1, lines[i], report);
    }
    const std::size_t eventLines = lines.size() - 1;
    if (expectedEvents && *expectedEvents != eventLines) {
        AddProblem(report, name, 1,
                   "the batch header counts " + std::to_string(*expectedEvents) + " events but " +
                       std::to_string(eventLines) + " event lines follow it");
    }
}

Report InspectFolder(const fs::path& folder) {
    Report report;
    report.folder = folder.string();
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) {
        report.folderError = "no such folder: " + report.folder;
        return report;
    }
    if (!fs::is_directory(status)) {
        report.folderError = "not a folder: " + report.folder;
        return report;
    }
    std::vector<std::string> batches;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code typeError;
        if (!entry->is_regular_file(typeError)) {
            continue;
        }
        const std::string name = entry->path().filename().string();
        if (IsBatchFileName(name)) {
            batches.push_back(name);
        } else if (IsTemporaryBatchFileName(name)) {
            report.halfWrittenFiles.push_back(name);
        }
    }
    if (error) {
        report.folderError = "cannot read the folder " + report.folder + ": " + error.message();
        return report;
    }
    std::sort(batches.begin(), batches.end());
    std::sort(report.halfWrittenFiles.begin(), report.halfWrittenFiles.end());
    for (const std::string& name : report.halfWrittenFiles) {
        AddProblem(report, name, 0, "a half-written batch file: its writing was cut short or is still going on");
    }
    if (batches.empty()) {
        AddProblem(report, "", 0, "the folder holds no batch files (*" + kBatchExtension + ")");
    }
    for (const std::string& name : batches) {
        std::ifstream file(folder / name, std::ios::binary);
        const std::string content = file ? std::string(std::istreambuf_iterator<char>(file), {}) : std::string();
        if (!file.is_open() || file.bad()) {
            report.batchFiles.push_back(name);
            AddProblem(report, name, 0, "the file cannot be read");
            continue;
        }
        InspectBatch(name, content, report);
    }
    return report;
}

int ExitStatusOf(const Report& report) {
    if (!report.folderError.empty()) {
        return kExitUsage;
    }
    return report.problems.empty() && report.misfits.empty() ? kExitGood : kExitFaults;
}

std::string UtcText(std::int64_t milliseconds) {
    constexpr std::int64_t kDay = 86400000;
    std::int64_t days = milliseconds / kDay;
    std::int64_t rest = milliseconds % kDay;
    if (rest < 0) {
        rest += kDay;
        --days;
    }
    // Civil date from a day count (days since 1970-01-01), in 400-year eras from 0000-03-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    std::ostringstream text;
    text << std::setfill('0') << std::setw(4) << year << '-' << std::setw(2) << month << '-' << std::setw(2) << day
         << 'T' << std::setw(2) << rest / 3600000 << ':' << std::setw(2) << rest / 60000 % 60 << ':' << std::setw(2)
         << rest / 1000 % 60 << '.' << std::setw(3) << rest % 1000 << 'Z';
    return text.str();
}

} // namespace vekinspect
