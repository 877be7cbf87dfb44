/*
 * Turns a saved batch file into what the catalogue shows: find the files a call added, split one
 * into lines, then reduce an event line to its action, tag lists and a stable text. NewBatchFiles
 * carries state between calls through the caller's set of seen paths. ReadRecord takes an event
 * line, not the header line that ReadLines returns first. Malformed input ends in
 * std::runtime_error rather than a partial record.
 */
#include "saved_record.h"

#include "json_value.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace catalogue {

namespace {

// A string as JSON text, quotes and escapes included.
std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }

} // namespace

SavedRecord ReadRecord(const std::string& line) {
    // The inspector's reader keeps repeated keys: an event may hold "tags" twice.
    const vekinspect::ParsedLine parsed = vekinspect::ParseJsonLine(line);
    if (!parsed.ok) {
        throw std::runtime_error("not strict JSON: " + parsed.error);
    }
    const vekinspect::Value& event = parsed.value;
    if (!event.IsObject() || event.members.empty() || event.members.back().key != "timestamp") {
        throw std::runtime_error("not an event object ending in \"timestamp\": " + line);
    }
    SavedRecord record;
    for (const vekinspect::Member& member : event.members) {
        // An action that is not a string is passed over, so record.action stays empty just as when
        // the member is absent.
        if (member.key == "action" && member.value.IsString()) {
            record.action = Quoted(member.value.text);
        } else if (member.key == "tags") {
            if (!member.value.IsArray()) {
                throw std::runtime_error("\"tags\" is not a list: " + line);
            }
            // The list is added before its entries are read, so "tags":[] leaves one empty list
            // while a line without tags leaves none.
            std::vector<std::string>& tags = record.tagLists.emplace_back();
            for (const vekinspect::Member& item : member.value.members) {
                if (!item.value.IsString()) {
                    throw std::runtime_error("a tag list holds a value that is not a string: " + line);
                }
                tags.push_back(Quoted(item.value.text));
            }
        }
    }

    // The compact form puts the last member right before the closing brace; only its digits
    // are replaced, so the rest of the line is shown byte for byte.
    const std::string marker = ",\"timestamp\":";
    // The search runs from the end because a nested object may hold the same key earlier in the
    // line.
    const std::size_t at = line.rfind(marker);
    const std::size_t digits = at == std::string::npos ? at : at + marker.size();
    // The first character after the digits must be the closing brace, so 1.5, 1e3 or a space
    // before the brace is refused. For example, {"action":"a","timestamp":17} keeps everything up
    // to the colon and gets the sample number and a new brace.
    if (at == std::string::npos || line.back() != '}' ||
        line.find_first_not_of("-0123456789", digits) != line.size() - 1) {
        throw std::runtime_error("timestamp is not a number at the end of the line: " + line);
    }
    record.line = line.substr(0, digits) + std::to_string(kSampleTimestamp) + "}";
    return record;
}

std::vector<std::filesystem::path> NewBatchFiles(const std::filesystem::path& folder,
                                                 std::set<std::filesystem::path>& seen) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::filesystem::path& path = entry.path();
        // The insert comes last in the condition, so only regular .jsonl files enter seen; it
        // reports false for a path returned by an earlier call.
        if (entry.is_regular_file() && path.extension() == ".jsonl" && seen.insert(path).second) {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    // This check also guarantees that the find below meets a line end for each start, so end is
    // never npos.
    if (text.empty() || text.back() != '\n') {
        throw std::runtime_error(file.string() + " does not end in a line end");
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace catalogue
