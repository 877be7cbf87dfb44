/*
 * Builds a Report from a save folder: InspectFolder chooses the folders to read, ReadFolder goes
 * through the files of one of them, AddBatch records a batch's header and faults, and InspectEvent
 * counts an event and holds it against the layouts. The helpers share no state but the Report
 * handed to them, and they accumulate into it, so several folders can be read into one.
 * CheckBatchIds runs last, since copies can lie in different folders. Faults in the data become
 * problems or misfits, while a folder that cannot be listed throws filesystem_error, which
 * InspectFolder turns into folderError.
 */
#include "folder_report.h"

#include "layouts.h"
#include "vekshared/count_file.h"
#include "vektools/batch_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

namespace vekinspect {
namespace {

namespace fs = std::filesystem;
using vektools::Json;

void AddProblem(Report& report, const std::string& file, std::size_t line, std::size_t column, std::string message) {
    report.problems.push_back(Problem{file, line, column, std::move(message)});
}

// Compares b with the room left above a, so the test itself cannot wrap: with a one below the
// maximum and b = 3, the room is 1 and the result is the maximum.
std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A count of a header the reader found sound: a non-negative integer, or nothing.
std::optional<std::uint64_t> CountOf(const Json& header, const char* key) {
    const auto found = header.find(key);
    // The parser stores a non-negative integer as unsigned, so -1, 3.0 and "3" yield nothing. For
    // a null header find gives end(), so AddBatch may ask without a header.
    if (found == header.end() || !found->is_number_unsigned()) {
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

// Runs before the layout check, so an event that turns out a misfit still counts in the action and
// tag tables and the time range. An empty object is turned away because std::prev below needs a
// member.
void Tally(const Json& event, Report& report) {
    if (!event.is_object() || event.empty()) {
        return;
    }
    if (const auto action = event.find("action"); action != event.end() && action->is_string()) {
        ++report.eventsPerAction[action->get_ref<const std::string&>()];
    }
    if (const auto tags = event.find("tags"); tags != event.end() && tags->is_array()) {
        std::set<std::string> distinct;
        for (const Json& tag : *tags) {
            if (tag.is_string()) {
                distinct.insert(tag.get_ref<const std::string&>());
            }
        }
        // Several tags can share a pattern, so the patterns go through a set: an event tagged
        // "round 1" and "round 2" adds 1 to each tag but just 1 to "round *".
        std::set<std::string> patterns;
        for (const std::string& tag : distinct) {
            ++report.eventsPerTag[tag];
            if (std::string pattern = TagPattern(tag); !pattern.empty()) {
                patterns.insert(std::move(pattern));
            }
        }
        for (const std::string& pattern : patterns) {
            ++report.eventsPerTagPattern[pattern];
        }
    }
    // Json keeps file order, so this is the member written last; a "timestamp" standing elsewhere
    // does not touch the time range.
    const auto last = std::prev(event.end());
    if (last.key() == "timestamp" && vektools::IsInt64(*last)) {
        const auto time = last->get<std::int64_t>();
        report.firstTimestamp = report.hasTimeRange ? std::min(report.firstTimestamp, time) : time;
        report.lastTimestamp = report.hasTimeRange ? std::max(report.lastTimestamp, time) : time;
        report.hasTimeRange = true;
    }
}

void InspectEvent(const std::string& file, const vektools::SavedEvent& saved, std::size_t index, Report& report) {
    const Json& event = saved.value;
    Tally(event, report);
    const Verdict verdict = CheckEvent(event);
    const auto action = event.is_object() ? event.find("action") : event.end();
    const std::string word = action != event.end() && action->is_string() ? action->get<std::string>() : std::string();
    if (verdict.kind == Verdict::Kind::Misfit) {
        report.misfits.push_back(Misfit{file, saved.line, index, word, verdict.layout, verdict.reason});
        return;
    }
    ++report.eventsPerLayout[verdict.layout];
    if (verdict.callers) {
        CallerAction& caller = report.callerActions[word];
        // The old count is 0 just for the word's first event, which fixes the place shown for it;
        // later events raise the count and leave the place alone.
        if (caller.events++ == 0) {
            caller.firstFile = file;
            caller.firstLine = saved.line;
            caller.libraryWord = IsKnownAction(word);
        }
    }
}

// The header members the engine writes, in their order.
const char* const kHeaderMembers[] = {"format",  "engine",   "appInfo", "batchId", "dropped",
                                      "removed", "settings", "ignored", "events"};

// What the reader lets pass in a header but the engine always writes: "batchId" and "removed",
// and the members it knows in its order (others are ignored).
std::vector<std::string> ShippedHeaderProblems(const Json& header) {
    std::vector<std::string> problems;
    if (!header.contains("batchId")) {
        problems.emplace_back("the batch header lacks \"batchId\"");
    }
    if (!header.contains("removed")) {
        problems.emplace_back("the batch header lacks the count \"removed\"");
    }
    // Both lists hold the known members present, one in the order found, the other in the order of
    // kHeaderMembers, so a missing or unknown member is not a wrong order. A header with engine,
    // format, events is compared with format, engine, events and gives one problem.
    std::vector<std::string> known;
    for (const auto& member : header.items()) {
        if (std::find(std::begin(kHeaderMembers), std::end(kHeaderMembers), member.key()) != std::end(kHeaderMembers)) {
            known.push_back(member.key());
        }
    }
    std::vector<std::string> written;
    for (const char* member : kHeaderMembers) {
        if (header.contains(member)) {
            written.emplace_back(member);
        }
    }
    if (known != written) {
        const auto quoted = [](const std::vector<std::string>& members) {
            std::string text;
            for (const std::string& member : members) {
                text += (text.empty() ? "\"" : ", \"") + member + "\"";
            }
            return text;
        };
        problems.push_back("the batch header's members stand in the order " + quoted(known) + ", not " +
                           quoted(written));
    }
    return problems;
}

// What a power cut leaves of a batch file whose data had not reached the disk: no byte, or only
// NUL bytes where its data was to be.
bool PowerCutRemains(const std::string& content) { return content.find_first_not_of('\0') == std::string::npos; }

// Lists the file as a batch file although it holds no data, so that ReadFolder still sees the
// folder as holding one. Whether content is empty picks the message; its length does not matter.
void AddPowerCutRemains(const std::string& name, const std::string& content, Report& report) {
    report.batchFiles.push_back(name);
    AddProblem(report, name, 0, 0,
               content.empty()
                   ? "the file is empty: damaged by a power cut (the data of a batch had not reached the disk)"
                   : "the file holds only NUL bytes: damaged by a power cut (the data of a batch had not "
                     "reached the disk)");
}

void AddBatch(const std::string& name, const vektools::SavedBatch& batch, Report& report) {
    report.batchFiles.push_back(name);
    for (const vektools::ReadProblem& problem : batch.problems) {
        AddProblem(report, name, problem.line, problem.column, problem.message);
    }
    if (batch.header.is_object()) {
        for (std::string& problem : ShippedHeaderProblems(batch.header)) {
            AddProblem(report, name, 1, 0, std::move(problem));
        }
    }
    const std::optional<std::uint64_t> events = CountOf(batch.header, "events");
    const std::optional<std::uint64_t> dropped = CountOf(batch.header, "dropped");
    // Without a sound "events" and "dropped" a batch gets no summary and adds nothing to the
    // dropped and removed totals, yet its events are still counted and checked below.
    if (batch.header.is_object() && events && dropped) {
        const auto batchId = batch.header.find("batchId");
        BatchSummary summary{name,
                             batchId != batch.header.end() && batchId->is_string() ? batchId->get<std::string>() : "",
                             *events, *dropped, CountOf(batch.header, "removed").value_or(0)};
        report.dropped = SaturatingSum(report.dropped, summary.dropped);
        report.removed = SaturatingSum(report.removed, summary.removed);
        report.batches.push_back(std::move(summary));
    }
    report.events += batch.eventLines;
    for (const vektools::SavedEvent& event : batch.events) {
        InspectEvent(name, event, event.line - batch.firstEventLine + 1, report);
    }
}

// Whether the file holds no byte other than NUL (reading no further than its first other byte).
bool OnlyNulBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char c = '\0';
    while (in.get(c)) {
        if (c != '\0') {
            return false;
        }
    }
    // Tells the end of the file from a failed open or read. In those cases the answer is false,
    // and ReadFolder passes the file to the ordinary reader, which reports the fault.
    return in.eof();
}

// The count files of folder, by name, into report; batchIds are the ids of its batch files, whose
// headers report the counts of the files claimed for them. Returns how many count files the
// folder holds, reported or not.
std::size_t ReadCountFiles(const fs::path& folder, const std::string& prefix, const std::set<std::string>& batchIds,
                           Report& report) {
    std::vector<std::string> names;
    std::size_t countFiles = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code error;
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(error) && vekshared::IsCountFileName(name)) {
            // Claimed files count here too, as they show that the folder is a save folder; their
            // numbers are left to the batch headers so as not to be added twice.
            ++countFiles;
            if (!vekshared::IsReportedClaim(name, batchIds)) {
                names.push_back(name);
            }
        }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        CountFileSummary count{prefix + name, 0, 0};
        std::error_code error;
        // Stays empty when the file is too large or its size cannot be read (a failed file_size
        // returns the largest value); the counts must then come from the name.
        std::string text;
        // Larger than a count file's text: not one the engine wrote.
        if (fs::file_size(folder / name, error) <= vekshared::kMostCountFileBytes && !error) {
            std::ifstream in(folder / name, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (!vekshared::ParseCountFileName(name, count.dropped, count.removed) &&
            !vekshared::ParseCountFileText(text, count.dropped, count.removed)) {
            AddProblem(report, count.file, 0, 0, "a count file whose counts cannot be read (cut short when written)");
            continue;
        }
        report.dropped = SaturatingSum(report.dropped, count.dropped);
        report.removed = SaturatingSum(report.removed, count.removed);
        report.countFiles.push_back(std::move(count));
    }
    return countFiles;
}

// Reads the batch files and count files of folder into report, their names prefixed with prefix.
// Returns whether it holds any: count files alone are what is left once every batch file was
// taken away or removed, their counts carried on.
bool ReadFolder(const fs::path& folder, const std::string& prefix, Report& report) {
    const std::size_t batchFilesBefore = report.batchFiles.size();
    // Half-written files are problems but do not make ReadFolder return true, so a folder with
    // nothing else is also reported as holding no batch files.
    for (const fs::path& path : vektools::ListHalfWritten(folder)) {
        report.halfWrittenFiles.push_back(prefix + path.filename().string());
        AddProblem(report, report.halfWrittenFiles.back(), 0, 0,
                   "a half-written batch file: its writing was cut short or is still going on");
    }
    // Filled while the batch files are read and needed by ReadCountFiles, which therefore has to
    // come after the loop.
    std::set<std::string> batchIds;
    for (const vektools::BatchFile& file : vektools::ListBatchFiles(folder)) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file.path, error);
        // Size alone settles an empty file, which spares opening it. When the size cannot be read,
        // the file goes on to ReadBatchFile.
        if (!error && (size == 0 || OnlyNulBytes(file.path))) {
            AddPowerCutRemains(prefix + file.name, size == 0 ? std::string() : std::string(1, '\0'), report);
            continue;
        }
        // The claim rule reads the batch id as the engine does.
        std::string headerLine;
        std::ifstream in(file.path, std::ios::binary);
        if (std::getline(in, headerLine)) {
            if (std::string id = vekshared::HeaderBatchId(headerLine); !id.empty()) {
                batchIds.insert(std::move(id));
            }
        }
        AddBatch(prefix + file.name, vektools::ReadBatchFile(file.path), report);
    }
    const std::size_t countFiles = ReadCountFiles(folder, prefix, batchIds, report);
    return report.batchFiles.size() > batchFilesBefore || countFiles > 0;
}

// The folders at or below folder that hold batch files or count files, relative to it ("." for
// folder), sorted.
std::vector<std::string> SaveFoldersBelow(const fs::path& folder) {
    std::set<std::string> folders;
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        // Kept apart from error, so that an entry whose type cannot be read is passed over and the
        // search goes on.
        std::error_code typeError;
        const std::string name = entry->path().filename().string();
        if (entry->is_regular_file(typeError) &&
            (vektools::IsBatchFileName(name) || vekshared::IsCountFileName(name))) {
            folders.insert(entry->path().parent_path().lexically_relative(folder).generic_string());
        }
    }
    // A failed step ends the loop with a partial list, which would look complete; throwing lets
    // InspectFolder report the folder as unreadable instead.
    if (error) {
        throw fs::filesystem_error("cannot search below the folder", folder, error);
    }
    return {folders.begin(), folders.end()};
}

std::string FolderList(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& folder : folders) {
        text += (text.empty() ? "" : ", ") + folder;
    }
    return text;
}

void CheckBatchIds(Report& report) {
    // The pointers go into report.batches, which must not grow during the loop; AddProblem adds to
    // report.problems alone.
    std::map<std::string, const BatchSummary*> first;
    for (const BatchSummary& batch : report.batches) {
        // Batches without an id would otherwise pass for copies of one another.
        if (batch.batchId.empty()) {
            continue;
        }
        const auto [seen, isNew] = first.emplace(batch.batchId, &batch);
        if (!isNew) {
            AddProblem(report, batch.file, 1, 0,
                       "the batch id " + batch.batchId + " is also that of " + seen->second->file +
                           ": a copy of a batch file");
        }
    }
}

} // namespace

std::string TagPattern(const std::string& tag) {
    // For a tag of digits alone find_last_not_of gives npos, and adding 1 wraps to 0, so "17"
    // becomes "*". In "round 17" the last non-digit is at 5, start is 6 and the result is "round
    // *". "level2" has a letter before its number and gets no pattern, nor does an empty tag,
    // where start and size are both 0.
    const std::size_t start = tag.find_last_not_of("0123456789") + 1;
    if (start == tag.size() || (start > 0 && std::isalpha(static_cast<unsigned char>(tag[start - 1])) != 0)) {
        return std::string();
    }
    return tag.substr(0, start) + "*";
}

std::map<std::string, TagGroup> TagGroups(const Report& report) {
    std::map<std::string, TagGroup> groups;
    for (const auto& tag : report.eventsPerTag) {
        if (const std::string pattern = TagPattern(tag.first); !pattern.empty()) {
            ++groups[pattern].tags;
        }
    }
    for (auto group = groups.begin(); group != groups.end();) {
        if (group->second.tags < 2) {
            group = groups.erase(group);
        } else {
            // Looked up rather than summed over the tags, because an event carrying two tags of
            // the group would be counted twice.
            const auto events = report.eventsPerTagPattern.find(group->first);
            group->second.events = events == report.eventsPerTagPattern.end() ? 0 : events->second;
            ++group;
        }
    }
    return groups;
}

void InspectBatch(const std::string& name, const std::string& content, Report& report) {
    if (PowerCutRemains(content)) {
        AddPowerCutRemains(name, content, report);
        return;
    }
    AddBatch(name, vektools::ReadBatchContent(name, content), report);
}

std::uint64_t Recorded(const Report& report) {
    // dropped and removed may already stand at the maximum, and a plain sum would then wrap to a
    // small number.
    return SaturatingSum(SaturatingSum(report.events, report.dropped), report.removed);
}

Report InspectFolder(const fs::path& folder, const Options& options) {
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
    bool holdsSaveFiles = false;
    try {
        if (options.recursive) {
            report.saveFolders = SaveFoldersBelow(folder);
            for (const std::string& below : report.saveFolders) {
                // ReadFolder stands left of || so that it runs for each folder; the other way
                // round, the first folder with save files would keep the rest from being read.
                holdsSaveFiles =
                    ReadFolder(folder / below, below == "." ? std::string() : below + "/", report) || holdsSaveFiles;
            }
        } else {
            holdsSaveFiles = ReadFolder(folder, std::string(), report);
            if (!holdsSaveFiles) {
                report.saveFolders = SaveFoldersBelow(folder);
            }
        }
    } catch (const fs::filesystem_error& failure) {
        // The report may already hold what was read before the failure, so callers have to look at
        // folderError first.
        report.folderError = "cannot read the folder " + report.folder + ": " + failure.code().message();
        return report;
    }
    if (!holdsSaveFiles) {
        AddProblem(report, "", 0, 0,
                   report.saveFolders.empty()
                       ? "the folder holds no batch files (*.jsonl), nor does any folder below it"
                       : "the folder holds no batch files (*.jsonl); save folders below it: " +
                             FolderList(report.saveFolders) + " (name one, or read them all with --recursive)");
    }
    CheckBatchIds(report);
    return report;
}

// Half-written files lead to kExitFaults through the problems added for them, and so does a folder
// without save files.
int ExitStatusOf(const Report& report) {
    if (!report.folderError.empty()) {
        return kExitUsage;
    }
    return report.problems.empty() && report.misfits.empty() ? kExitGood : kExitFaults;
}

// A line of 0 drops the column as well: ("a.jsonl", 3, 7) gives "a.jsonl:3:7", ("a.jsonl", 3, 0)
// gives "a.jsonl:3" and ("a.jsonl", 0, 7) gives "a.jsonl".
std::string Place(const std::string& file, std::size_t line, std::size_t column) {
    if (file.empty()) {
        return "(folder)";
    }
    if (line == 0) {
        return file;
    }
    return file + ":" + std::to_string(line) + (column == 0 ? std::string() : ":" + std::to_string(column));
}

} // namespace vekinspect
