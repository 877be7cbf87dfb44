// The report as aligned plain text, and as one JSON document.

#include "folder_report.h"

#include <algorithm>

namespace vekinspect {
namespace {

using Row = std::vector<std::string>;

// Columns after the first are numbers and stand right-aligned.
void PrintTable(std::ostream& out, const std::string& title, const Row& head, const std::vector<Row>& rows) {
    out << '\n' << title << '\n';
    std::vector<std::size_t> widths(head.size());
    for (std::size_t c = 0; c < head.size(); ++c) {
        widths[c] = head[c].size();
        for (const Row& row : rows) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    const auto printRow = [&](const Row& row) {
        out << "  ";
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string pad(widths[c] - row[c].size(), ' ');
            out << (c == 0 ? row[c] + pad : "  " + pad + row[c]);
        }
        out << '\n';
    };
    printRow(head);
    for (const Row& row : rows) {
        printRow(row);
    }
}

std::vector<Row> CountRows(const std::map<std::string, std::size_t>& counts) {
    std::vector<Row> rows;
    for (const auto& [name, count] : counts) {
        rows.push_back({"\"" + name + "\"", std::to_string(count)});
    }
    return rows;
}

std::string Place(const std::string& file, std::size_t line) {
    if (file.empty()) {
        return "(folder)";
    }
    return line == 0 ? file : file + ":" + std::to_string(line);
}

} // namespace

void PrintText(const Report& report, std::ostream& out) {
    out << "Folder:     " << report.folder << '\n'
        << "Batches:    " << report.batchFiles.size() << '\n'
        << "Events:     " << report.events << '\n'
        << "Dropped:    " << report.dropped << '\n'
        << "Time range: ";
    if (report.hasTimeRange) {
        out << UtcText(report.firstTimestamp) << " to " << UtcText(report.lastTimestamp) << " ("
            << report.firstTimestamp << " to " << report.lastTimestamp << " ms)\n";
    } else {
        out << "none\n";
    }
    PrintTable(out, "Events per action", {"action", "events"}, CountRows(report.eventsPerAction));
    PrintTable(out, "Events per tag", {"tag", "events"}, CountRows(report.eventsPerTag));
    std::vector<Row> layouts;
    for (const auto& [name, count] : report.eventsPerLayout) {
        layouts.push_back({name, std::to_string(count)});
    }
    PrintTable(out, "Events per layout", {"layout", "events"}, layouts);

    if (!report.unknownActions.empty()) {
        std::vector<Row> rows;
        for (const auto& [word, unknown] : report.unknownActions) {
            rows.push_back({"\"" + word + "\"", std::to_string(unknown.events), Place(unknown.firstFile, unknown.firstLine)});
        }
        PrintTable(out, "Unknown actions (the caller's own words, in the caller's-event layout; not a fault)",
                   {"action", "events", "first seen"}, rows);
    }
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
            out << "  " << Place(problem.file, problem.line) << ": " << problem.message << '\n';
        }
    }
    out << '\n'
        << (ExitStatusOf(report) == kExitGood ? std::string("Result: good")
                                              : "Result: " + std::to_string(report.misfits.size()) +
                                                    " events that do not fit, " +
                                                    std::to_string(report.problems.size()) + " bad input")
        << '\n';
}

nlohmann::ordered_json ToJson(const Report& report) {
    using json = nlohmann::ordered_json;
    json doc;
    doc["folder"] = report.folder;
    doc["good"] = ExitStatusOf(report) == kExitGood;
    if (!report.folderError.empty()) {
        doc["error"] = report.folderError;
    }
    doc["batches"] = report.batchFiles.size();
    doc["batchFiles"] = report.batchFiles;
    doc["halfWrittenFiles"] = report.halfWrittenFiles;
    doc["events"] = report.events;
    doc["dropped"] = report.dropped;
    doc["timeRange"] = nullptr;
    if (report.hasTimeRange) {
        doc["timeRange"] = json{{"first", report.firstTimestamp},
                                {"last", report.lastTimestamp},
                                {"firstUtc", UtcText(report.firstTimestamp)},
                                {"lastUtc", UtcText(report.lastTimestamp)}};
    }
    doc["eventsPerAction"] = json::object();
    for (const auto& [word, count] : report.eventsPerAction) {
        doc["eventsPerAction"][word] = count;
    }
    doc["eventsPerTag"] = json::object();
    for (const auto& [tag, count] : report.eventsPerTag) {
        doc["eventsPerTag"][tag] = count;
    }
    doc["eventsPerLayout"] = json::object();
    for (const auto& [name, count] : report.eventsPerLayout) {
        doc["eventsPerLayout"][name] = count;
    }
    doc["unknownActions"] = json::array();
    for (const auto& [word, unknown] : report.unknownActions) {
        doc["unknownActions"].push_back(
            {{"action", word}, {"events", unknown.events}, {"firstFile", unknown.firstFile}, {"firstLine", unknown.firstLine}});
    }
    doc["misfits"] = json::array();
    for (const Misfit& misfit : report.misfits) {
        doc["misfits"].push_back({{"file", misfit.file},
                                  {"line", misfit.line},
                                  {"event", misfit.event},
                                  {"action", misfit.action},
                                  {"layout", misfit.layout},
                                  {"reason", misfit.reason}});
    }
    doc["problems"] = json::array();
    for (const Problem& problem : report.problems) {
        doc["problems"].push_back({{"file", problem.file}, {"line", problem.line}, {"message", problem.message}});
    }
    return doc;
}

} // namespace vekinspect
