#include "vektools/saved_batch.h"

#include "vekshared/hex_digits.h"
#include "vektools/batch_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

namespace vektools {
namespace {

namespace fs = std::filesystem;

// Thrown out of the parser's callback to stop at a line nested too deep.
struct TooDeep {};

// The keys of the objects being parsed, innermost last: nlohmann would keep one of two equal
// keys without a word.
class RepeatedKeys {
public:
    bool operator()(int depth, Json::parse_event_t event, const Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            // The outermost value has depth 0, so exactly kMaxDepth levels are accepted and the
            // next opening bracket stops the parse.
            if (static_cast<std::size_t>(depth) >= kMaxDepth) {
                throw TooDeep{};
            }
            if (event == Json::parse_event_t::object_start) {
                // Each open object gets its own key set, so {"a":{"a":1}} repeats nothing. Arrays
                // have no keys and push no set, which is why only object_end pops.
                open_.emplace_back();
            }
            break;
        case Json::parse_event_t::object_end:
            open_.pop_back();
            break;
        case Json::parse_event_t::key:
            // A failed insert means this object already had the key; only the first such key of
            // the line is remembered.
            if (!open_.back().insert(parsed.get_ref<const std::string&>()).second && repeated_.empty()) {
                repeated_ = parsed.get_ref<const std::string&>();
            }
            break;
        case Json::parse_event_t::array_end:
        case Json::parse_event_t::value:
            break;
        }
        // Returning false would make the parser discard the value, so the callback only observes.
        return true;
    }

    const std::string& Repeated() const { return repeated_; }

private:
    std::vector<std::set<std::string>> open_;
    std::string repeated_;
};

// nlohmann's message without its own place: "parse error at line 1, column 2: why" gives "why".
std::string ParseErrorText(const nlohmann::json::parse_error& error) {
    const std::string what = error.what();
    const std::size_t column = what.find(", column ");
    // The search for the colon starts at the column text, so the reason keeps any later colons; a
    // message of another shape is returned whole.
    const std::size_t colon = column == std::string::npos ? column : what.find(": ", column);
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// A count written by the engine: a non-negative integer.
std::optional<std::uint64_t> CountOf(const Json& header, const char* key) {
    const auto found = header.find(key);
    // is_number_integer covers both signed and unsigned values, so only a signed one needs the
    // sign test. Here 0 and 7 are counts, while -1, 3.0 and "7" are not.
    if (found == header.end() || !found->is_number_integer() ||
        (!found->is_number_unsigned() && found->get<std::int64_t>() < 0)) {
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

bool IsBatchId(const Json& value) {
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    return text.size() == 32 && text.find_first_not_of(vekshared::kHexDigits) == std::string::npos;
}

std::vector<std::string> HeaderProblems(const Json& header) {
    if (!header.is_object()) {
        const std::string type = header.type_name();
        return {"the batch header is " + std::string(type.find_first_of("aeiou") == 0 ? "an " : "a ") + type +
                ", not an object"};
    }
    std::vector<std::string> problems;
    const auto appInfo = header.find("appInfo");
    if (appInfo == header.end()) {
        problems.emplace_back("the batch header lacks \"appInfo\"");
    } else if (!appInfo->is_object()) {
        problems.emplace_back("the batch header's \"appInfo\" is not an object");
    } else {
        for (const char* key : {"info1", "info2", "info3"}) {
            const auto info = appInfo->find(key);
            if (info == appInfo->end() || !info->is_string()) {
                problems.push_back(std::string("the batch header's \"appInfo\" has no string \"") + key + "\"");
            }
        }
    }
    const auto batchId = header.find("batchId");
    if (batchId != header.end() && !IsBatchId(*batchId)) {
        problems.emplace_back("the batch header's \"batchId\" is not 32 lower-case hex digits");
    }
    for (const char* key : {"dropped", "events"}) {
        if (!CountOf(header, key)) {
            problems.push_back(std::string("the batch header has no count \"") + key + "\"");
        }
    }
    if (header.contains("removed") && !CountOf(header, "removed")) {
        problems.emplace_back("the batch header's \"removed\" is not a count");
    }
    if (header.contains("format")) {
        const std::optional<std::uint64_t> format = CountOf(header, "format");
        if (!format || *format == 0) {
            problems.emplace_back("the batch header's \"format\" is not a format version");
        } else if (*format > static_cast<std::uint64_t>(kNewestFormatVersion)) {
            problems.push_back("the batch is written in format " + std::to_string(*format) +
                               ", newer than this reader knows (" + std::to_string(kNewestFormatVersion) + ")");
        }
    }
    const auto engine = header.find("engine");
    if (engine != header.end() && !engine->is_string()) {
        problems.emplace_back("the batch header's \"engine\" is not a string");
    }
    // The settings the engine was started with: numbers and switches, and the texts it ignored.
    const auto settings = header.find("settings");
    if (settings != header.end() &&
        (!settings->is_object() || std::any_of(settings->begin(), settings->end(), [](const Json& value) {
            return !value.is_number_unsigned() && !value.is_boolean();
        }))) {
        problems.emplace_back("the batch header's \"settings\" is not an object of numbers and switches");
    }
    const auto ignored = header.find("ignored");
    if (ignored != header.end() &&
        (!ignored->is_object() ||
         std::any_of(ignored->begin(), ignored->end(), [](const Json& value) { return !value.is_string(); }))) {
        problems.emplace_back("the batch header's \"ignored\" is not an object of strings");
    }
    return problems;
}

std::string RepeatedKeyText(const std::string& key) {
    return "the key " + Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + " appears twice in one object";
}

} // namespace

int FormatVersionOf(const Json& header) {
    if (!header.is_object()) {
        return 1;
    }
    const std::optional<std::uint64_t> format = CountOf(header, "format");
    if (format && *format > 0 && *format <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        return static_cast<int>(*format);
    }
    return header.contains("batchId") ? 2 : 1;
}

// The parser stores non-negative integers as unsigned, so those need the upper limit:
// 9223372036854775807 passes and 9223372036854775808 does not. A signed value fits by its type.
bool IsInt64(const Json& value) {
    return value.is_number_integer() &&
           (!value.is_number_unsigned() ||
            value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

ParsedLine ParseJsonLine(const std::string& text) {
    ParsedLine parsed;
    RepeatedKeys keys;
    try {
        // The parser takes its callback by value, so the lambda refers to keys; a copied
        // RepeatedKeys would leave the one read below empty.
        parsed.value = Json::parse(text, [&keys](int depth, Json::parse_event_t event, Json& value) {
            return keys(depth, event, value);
        });
        parsed.ok = true;
        parsed.repeatedKey = keys.Repeated();
    } catch (const nlohmann::json::parse_error& error) {
        parsed.column = error.byte;
        parsed.error = ParseErrorText(error);
    } catch (const nlohmann::json::exception& error) {
        // A number beyond a double's range, with no place of its own.
        const std::string what = error.what();
        // Drops nlohmann's bracketed prefix up to "] ", or keeps the whole text when there is
        // none.
        parsed.error = what.substr(what.find("] ") == std::string::npos ? 0 : what.find("] ") + 2);
    } catch (const TooDeep&) {
        parsed.error = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
    }
    if (!parsed.ok) {
        // A failed parse leaves null, so callers never see a partly built value.
        parsed.value = nullptr;
    }
    return parsed;
}

std::string ReadFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // An empty file yields an empty string and is no error here; ReadBatchContent reports it.
    if (!in.is_open() || in.bad()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return bytes;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // An unterminated tail counts as a line: "a\nb" gives "a" and "b". A closing line end adds
        // no empty line, so "a\n" gives just "a".
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

SavedBatch ReadBatchContent(const fs::path& file, const std::string& content) {
    SavedBatch batch;
    batch.file = file;
    const auto problem = [&batch](std::size_t line, std::size_t column, std::string message) {
        batch.problems.push_back(ReadProblem{line, column, std::move(message)});
    };
    if (content.empty()) {
        problem(0, 0, "the file is empty: no batch header");
        return batch;
    }
    const std::vector<std::string> lines = SplitLines(content);
    if (content.back() != '\n') {
        problem(lines.size(), 0, "the last line does not end in a newline: the file was cut short");
    }

    std::size_t firstEvent = 1;
    std::optional<std::uint64_t> expectedEvents;
    ParsedLine header = ParseJsonLine(lines.front());
    if (!header.ok) {
        problem(1, header.column, "the batch header is not JSON: " + header.error);
    } else if (header.value.is_object() && header.value.contains("action")) {
        problem(1, 0, "the batch header is missing: the first line is an event");
        firstEvent = 0;
    } else {
        const std::vector<std::string> problems = HeaderProblems(header.value);
        for (const std::string& message : problems) {
            problem(1, 0, message);
        }
        if (problems.empty()) {
            expectedEvents = CountOf(header.value, "events");
        }
        batch.header = std::move(header.value);
    }
    // Format 1 let a key repeat in an object (the advanced search's "tags"); from 2 on each key
    // stands once.
    batch.formatVersion = FormatVersionOf(batch.header);
    const bool keysOnce = batch.formatVersion >= 2;
    if (keysOnce && !header.repeatedKey.empty()) {
        problem(1, 0, RepeatedKeyText(header.repeatedKey));
    }

    batch.eventLines = lines.size() - firstEvent;
    batch.firstEventLine = firstEvent + 1;
    batch.events.reserve(batch.eventLines);
    for (std::size_t i = firstEvent; i < lines.size(); ++i) {
        ParsedLine event = i == 0 ? std::move(header) : ParseJsonLine(lines[i]);
        if (!event.ok) {
            problem(i + 1, event.column, "the line is not JSON: " + event.error);
            continue;
        }
        if (keysOnce && !event.repeatedKey.empty()) {
            problem(i + 1, 0, RepeatedKeyText(event.repeatedKey));
            continue;
        }
        batch.events.push_back(SavedEvent{i + 1, lines[i], std::move(event.value)});
    }
    if (expectedEvents && *expectedEvents != batch.eventLines) {
        problem(1, 0,
                "the batch header counts " + std::to_string(*expectedEvents) + " events but " +
                    std::to_string(batch.eventLines) + " event lines follow it");
    }
    return batch;
}

// Turns a read failure into a problem of this one batch, so ReadSaveFolder can go on with the
// remaining files.
SavedBatch ReadBatchFile(const fs::path& file) {
    std::string content;
    try {
        content = ReadFileBytes(file);
    } catch (const std::runtime_error&) {
        SavedBatch batch;
        batch.file = file;
        batch.problems.push_back(ReadProblem{0, 0, "the file cannot be read"});
        return batch;
    }
    return ReadBatchContent(file, content);
}

std::vector<SavedBatch> ReadSaveFolder(const fs::path& folder) {
    std::vector<SavedBatch> batches;
    for (const BatchFile& file : ListBatchFiles(folder)) {
        batches.push_back(ReadBatchFile(file.path));
    }
    return batches;
}

} // namespace vektools
