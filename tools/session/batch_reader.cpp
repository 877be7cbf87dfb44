#include "batch_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace session {

namespace {

// Keeps the keys in file order, so that the place of "timestamp" can be checked.
using Json = nlohmann::ordered_json;

// An empty array passes, since all_of is true when there is nothing to test.
bool IsStringList(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_string(); });
}

// What is wrong with one event line, or an empty string.
std::string EventProblem(const Json& event) {
    // Ruling out an empty object here also keeps std::prev(event.end()) below valid.
    if (!event.is_object() || event.empty()) {
        return "an event is not an object with children";
    }
    const auto action = event.find("action");
    if (action == event.end() || !action->is_string()) {
        return "no string \"action\"";
    }
    // The ordered Json type makes this the last key as written in the file; with sorted keys the
    // check would say nothing about its place.
    const auto last = std::prev(event.end());
    if (last.key() != "timestamp" || !last.value().is_number_integer()) {
        return "the last child is not an integer \"timestamp\"";
    }
    // Tags are optional: the event is faulted when they are present in the wrong form, not when
    // they are absent.
    const auto tags = event.find("tags");
    if (tags != event.end() && !IsStringList(*tags)) {
        return "\"tags\" is not a list of strings";
    }
    return std::string();
}

// An empty result means that "events" and "dropped" exist as integers, which ReadBatch relies on
// when it reads them without further checks.
std::string HeaderProblem(const Json& header, const std::vector<std::string>& appInfo) {
    if (!header.is_object()) {
        return "the header is not an object";
    }
    const auto info = header.find("appInfo");
    if (info == header.end() || !info->is_object()) {
        return "the header has no \"appInfo\" object";
    }
    const char* const keys[] = {"info1", "info2", "info3"};
    // Compares as many fields as there are given strings, up to three; with two strings, "info3"
    // is not looked at.
    for (std::size_t i = 0; i < appInfo.size() && i < 3; ++i) {
        const auto field = info->find(keys[i]);
        if (field == info->end() || !field->is_string() || field->get<std::string>() != appInfo[i]) {
            return std::string("\"appInfo\".\"") + keys[i] + "\" is not \"" + appInfo[i] + "\"";
        }
    }
    for (const char* key : {"dropped", "events"}) {
        const auto count = header.find(key);
        if (count == header.end() || !count->is_number_integer() || count->get<long long>() < 0) {
            return std::string("the header's \"") + key + "\" is not a count";
        }
    }
    return std::string();
}

// Appends one Batch to the report whatever the file holds, so a faulty file still has its entry
// beside its problems.
void ReadBatch(const std::filesystem::path& path, const std::vector<std::string>& appInfo, BatchReport& report) {
    Batch batch;
    batch.file = path.filename().string();
    auto problem = [&report, &batch](long long line, const std::string& what) {
        report.problems.push_back(batch.file + ":" + std::to_string(line) + ": " + what);
    };
    // Binary mode leaves line endings as they are on every platform; the '\r' of a CRLF ending is
    // cut off below.
    std::ifstream in(path, std::ios::binary);
    std::string text;
    long long line = 0;
    long long events = 0;
    while (std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        // Counted before parsing, so a malformed event line is reported for itself and does not
        // also upset the comparison with the header's count.
        if (line > 1) {
            ++events;
        }
        Json value;
        try {
            value = Json::parse(text);
        } catch (const Json::parse_error& error) {
            problem(line, std::string("not JSON: ") + error.what());
            continue;
        }
        if (line == 1) {
            const std::string what = HeaderProblem(value, appInfo);
            if (!what.empty()) {
                problem(line, what);
                continue;
            }
            batch.declaredEvents = value["events"].get<long long>();
            batch.dropped = value["dropped"].get<long long>();
            continue;
        }
        const std::string what = EventProblem(value);
        if (!what.empty()) {
            problem(line, what);
            continue;
        }
        batch.actions[value["action"].get<std::string>()]++;
    }
    if (line == 0) {
        problem(0, "empty file");
    } else if (events != batch.declaredEvents) {
        problem(1, "the header counts " + std::to_string(batch.declaredEvents) + " events, the file holds " +
                       std::to_string(events));
    }
    report.batches.push_back(std::move(batch));
}

} // namespace

BatchReport ReadBatches(const std::filesystem::path& folder, const std::string& prefix,
                        const std::vector<std::string>& appInfo) {
    BatchReport report;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // Both the constructor and increment report through error instead of throwing; a failure ends
    // the loop, and the files found until then are still read.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && name.compare(0, prefix.size(), prefix) == 0 && it->path().extension() == ".jsonl") {
            files.push_back(it->path());
        }
    }
    if (error) {
        report.problems.push_back(folder.string() + ": " + error.message());
    }
    // Directory iteration has no specified order; sorting gives the file name order that
    // BatchReport promises.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        ReadBatch(file, appInfo, report);
    }
    return report;
}

} // namespace session
