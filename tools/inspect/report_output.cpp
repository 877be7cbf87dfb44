// The report as aligned plain text, and as one JSON document.

#include "folder_report.h"

#include "vekshared/utc_date.h"
#include "vektools/table.h"

#include <utility>

namespace vekinspect {
namespace {

using vektools::Json;
using vektools::Table;

// Renders a finished Report in two ways: PrintText writes aligned sections for a reader, and
// ToJson builds one document for programs. Neither changes the report, and both take their good or
// bad result from ExitStatusOf, so they agree with each other. The text form can fold numbered
// tags into group rows and drops sections that have nothing to show. The JSON form takes no
// options and gives the single tags and the groups side by side.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

void PrintTable(std::ostream& out, const std::string& title, const Table& table) {
    out << '\n' << title << '\n';
    table.Print(out);
}

// Rows come out in byte order of the names, the order of the map. Quoting the names makes leading
// or trailing spaces visible.
Table CountTable(const std::string& what, const std::map<std::string, std::size_t>& counts) {
    Table table({what, "events"});
    for (const auto& [name, count] : counts) {
        table.Add({Quoted(name), std::to_string(count)});
    }
    return table;
}

// Tags in byte order, each group of tags that differ only in a trailing number on one row.
Table TagTable(const Report& report, const TextOptions& options) {
    const std::map<std::string, TagGroup> groups =
        options.allTags ? std::map<std::string, TagGroup>() : TagGroups(report);
    // By name, then tag before group: a tag may itself be written "round *".
    std::map<std::pair<std::string, bool>, Table::Row> rows;
    for (const auto& [tag, count] : report.eventsPerTag) {
        const auto group = groups.find(TagPattern(tag));
        if (group == groups.end()) {
            rows.emplace(std::make_pair(tag, false), Table::Row{Quoted(tag), std::to_string(count)});
        } else {
            rows.emplace(std::make_pair(group->first, true),
                         Table::Row{Quoted(group->first), std::to_string(group->second.events),
                                    std::to_string(group->second.tags)});
        }
    }
    Table table(options.allTags ? Table::Row{"tag", "events"} : Table::Row{"tag", "events", "tags"});
    for (auto& row : rows) {
        table.Add(std::move(row.second));
    }
    return table;
}

// An object of members whose keys are distinct and in order already, as a std::map gives them:
// appended without the ordered map's search for an equal key on each insertion.
template <typename Map, typename ToJson>
Json ObjectOf(const Map& map, ToJson toJson) {
    Json object = Json::object();
    // The ordered object is a vector of key and value pairs underneath, and the cast reaches that
    // vector. Nothing on this path looks for equal keys, so a source with repeated keys would put
    // both into the document.
    auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    members.reserve(map.size());
    for (const auto& [key, value] : map) {
        members.emplace_back(key, toJson(value));
    }
    return object;
}

// Lets maps of plain counts go through ObjectOf, which wants a conversion for each value.
std::size_t Itself(std::size_t count) { return count; }

// The events that do not fit, the bad input and the one-line result.
void PrintFaults(const Report& report, std::ostream& out) {
    if (!report.misfits.empty()) {
        out << "\nEvents that do not fit (" << report.misfits.size() << ")\n";
        for (const Misfit& misfit : report.misfits) {
            out << "  " << Place(misfit.file, misfit.line) << " (event " << misfit.event << ") \"" << misfit.action
                << "\": ";
            if (!misfit.layout.empty()) {
                out << "does not fit \"" << misfit.layout << "\": ";
            }
            out << misfit.reason << '\n';
        }
    }
    if (!report.problems.empty()) {
        out << "\nBad input (" << report.problems.size() << ")\n";
        for (const Problem& problem : report.problems) {
            out << "  " << Place(problem.file, problem.line, problem.column) << ": " << problem.message << '\n';
        }
    }
    out << '\n'
        << (ExitStatusOf(report) == kExitGood
                ? std::string("Result: good")
                : "Result: " + std::to_string(report.misfits.size()) + " events that do not fit, " +
                      std::to_string(report.problems.size()) + " bad input")
        << '\n';
}

} // namespace

void PrintText(const Report& report, std::ostream& out, const TextOptions& options) {
    out << "Folder:     " << report.folder << '\n'
        << "Batches:    " << report.batchFiles.size() << '\n'
        << "Events:     " << report.events << '\n'
        << "Dropped:    " << report.dropped << '\n'
        << "Removed:    " << report.removed << '\n'
        << "Recorded:   " << Recorded(report) << " (events + dropped + removed; counts from the batch headers and "
        << report.countFiles.size() << " count files)\n"
        << "Time range: ";
    if (report.hasTimeRange) {
        out << vekshared::UtcText(report.firstTimestamp, vekshared::UtcStyle::kExtended) << " to "
            << vekshared::UtcText(report.lastTimestamp, vekshared::UtcStyle::kExtended) << " (" << report.firstTimestamp
            << " to " << report.lastTimestamp << " ms)\n";
    } else {
        out << "none\n";
    }
    if (!report.saveFolders.empty()) {
        out << '\n' << (report.batchFiles.empty() ? "Save folders below it" : "Save folders read") << '\n';
        for (const std::string& folder : report.saveFolders) {
            out << "  " << folder << '\n';
        }
    }
    if (report.batchFiles.empty()) {
        PrintFaults(report, out);
        return;
    }
    PrintTable(out, "Events per action", CountTable("action", report.eventsPerAction));
    PrintTable(out,
               options.allTags ? "Events per tag"
                               : "Events per tag (tags that differ only in a trailing number as one \"*\" row)",
               TagTable(report, options));
    Table layouts({"layout", "events"});
    for (const auto& [name, count] : report.eventsPerLayout) {
        layouts.Add({name, std::to_string(count)});
    }
    PrintTable(out, "Events per layout", layouts);

    if (!report.callerActions.empty()) {
        Table callers({"action", "events", "first seen", "note"});
        for (const auto& [word, caller] : report.callerActions) {
            callers.Add({Quoted(word), std::to_string(caller.events), Place(caller.firstFile, caller.firstLine),
                         caller.libraryWord ? "also one of the library's words" : ""});
        }
        PrintTable(out, "The caller's own action words (events of the caller's-event layouts; not a fault)", callers);
    }
    PrintFaults(report, out);
}

Json ToJson(const Report& report) {
    Json doc;
    doc["folder"] = report.folder;
    doc["good"] = ExitStatusOf(report) == kExitGood;
    if (!report.folderError.empty()) {
        doc["error"] = report.folderError;
    }
    doc["saveFolders"] = report.saveFolders;
    doc["batches"] = report.batchFiles.size();
    doc["batchFiles"] = report.batchFiles;
    doc["batchList"] = Json::array();
    for (const BatchSummary& batch : report.batches) {
        doc["batchList"].push_back({{"file", batch.file},
                                    {"batchId", batch.batchId.empty() ? Json() : Json(batch.batchId)},
                                    {"events", batch.events},
                                    {"dropped", batch.dropped},
                                    {"removed", batch.removed}});
    }
    doc["halfWrittenFiles"] = report.halfWrittenFiles;
    doc["countFiles"] = Json::array();
    for (const CountFileSummary& count : report.countFiles) {
        doc["countFiles"].push_back({{"file", count.file}, {"dropped", count.dropped}, {"removed", count.removed}});
    }
    doc["events"] = report.events;
    doc["dropped"] = report.dropped;
    doc["removed"] = report.removed;
    doc["recorded"] = Recorded(report);
    doc["timeRange"] = nullptr;
    if (report.hasTimeRange) {
        doc["timeRange"] = Json{{"first", report.firstTimestamp},
                                {"last", report.lastTimestamp},
                                {"firstUtc", vekshared::UtcText(report.firstTimestamp, vekshared::UtcStyle::kExtended)},
                                {"lastUtc", vekshared::UtcText(report.lastTimestamp, vekshared::UtcStyle::kExtended)}};
    }
    doc["eventsPerAction"] = ObjectOf(report.eventsPerAction, Itself);
    doc["eventsPerTag"] = ObjectOf(report.eventsPerTag, Itself);
    doc["tagGroups"] = ObjectOf(TagGroups(report), [](const TagGroup& group) {
        return Json{{"events", group.events}, {"tags", group.tags}};
    });
    doc["eventsPerLayout"] = ObjectOf(report.eventsPerLayout, Itself);
    Json unknown = Json::array();
    Json callers = Json::array();
    for (const auto& [word, caller] : report.callerActions) {
        Json entry = {{"action", word},
                      {"events", caller.events},
                      {"firstFile", caller.firstFile},
                      {"firstLine", caller.firstLine}};
        if (!caller.libraryWord) {
            unknown.push_back(entry);
        }
        entry["libraryWord"] = caller.libraryWord;
        callers.push_back(std::move(entry));
    }
    doc["unknownActions"] = std::move(unknown);
    doc["callerActions"] = std::move(callers);
    Json misfits = Json::array();
    for (const Misfit& misfit : report.misfits) {
        misfits.push_back({{"file", misfit.file},
                           {"line", misfit.line},
                           {"event", misfit.event},
                           {"action", misfit.action},
                           {"layout", misfit.layout},
                           {"reason", misfit.reason}});
    }
    doc["misfits"] = std::move(misfits);
    Json problems = Json::array();
    for (const Problem& problem : report.problems) {
        problems.push_back(
            {{"file", problem.file}, {"line", problem.line}, {"column", problem.column}, {"message", problem.message}});
    }
    doc["problems"] = std::move(problems);
    return doc;
}

} // namespace vekinspect
