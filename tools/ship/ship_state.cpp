#include "ship_state.h"

#include "durable_file.h"
#include "vektools/saved_batch.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace vekship {
namespace {

namespace fs = std::filesystem;

const char kFirstLine[] = "vekanalytics-ship state 1";

// FNV-1a, 64 bits: enough to tell a damaged file from a sound one.
std::uint64_t Checksum(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string Hex16(std::uint64_t value) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return digits;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    return !text.empty() && text[0] != '-' && text[0] != '+' && parsed.ec == std::errc() && parsed.ptr == end &&
           (text.size() == 1 || text[0] != '0');
}

// The words of line split at single spaces, the last one taking the rest of the line.
std::vector<std::string> Words(const std::string& line, std::size_t count) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (words.size() + 1 < count) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string::npos) {
            break;
        }
        words.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    words.push_back(line.substr(start));
    return words;
}

} // namespace

const char kStateFileName[] = "ship.state";

std::string FormatState(const ShipState& state) {
    std::string text = std::string(kFirstLine) + "\nsince " + std::to_string(state.publishedSinceMs) + "\n";
    for (const auto& [name, position] : state.files) {
        text += "file " + std::to_string(position.lines) + " " + std::to_string(position.bytes) + " " + name + "\n";
    }
    return text + "check " + Hex16(Checksum(text)) + "\n";
}

StateResult ParseState(const std::string& text, const std::string& source) {
    StateResult result;
    result.found = true;
    const auto damaged = [&result, &source](const std::string& why) {
        result.error = "the state file " + source + " is damaged (" + why +
                       "): move it away to ship every file again, or restore it";
        result.state.reset();
        return result;
    };
    const std::size_t checkAt = text.rfind("check ");
    if (text.empty() || text.back() != '\n' || checkAt == std::string::npos ||
        (checkAt != 0 && text[checkAt - 1] != '\n')) {
        return damaged("no checksum line at its end");
    }
    const std::string body = text.substr(0, checkAt);
    const std::string check = text.substr(checkAt + 6, text.size() - checkAt - 7);
    if (check != Hex16(Checksum(body))) {
        return damaged("its checksum does not match");
    }
    const std::vector<std::string> lines = vektools::SplitLines(body);
    if (lines.size() < 2 || lines[0] != kFirstLine) {
        return damaged("its first line is not \"" + std::string(kFirstLine) + "\"");
    }
    ShipState state;
    const std::vector<std::string> since = Words(lines[1], 2);
    if (since.size() != 2 || since[0] != "since" || !ParseNumber(since[1], state.publishedSinceMs)) {
        return damaged("line 2 is not `since MS`");
    }
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::vector<std::string> words = Words(lines[i], 4);
        FilePosition position;
        if (words.size() != 4 || words[0] != "file" || !ParseNumber(words[1], position.lines) ||
            !ParseNumber(words[2], position.bytes) || words[3].empty() || position.bytes < position.lines) {
            return damaged("line " + std::to_string(i + 1) + " is not `file LINES BYTES NAME`");
        }
        if (!state.files.empty() && !(state.files.rbegin()->first < words[3])) {
            return damaged("line " + std::to_string(i + 1) + " is out of order");
        }
        state.files.emplace(words[3], position);
    }
    result.state = std::move(state);
    return result;
}

StateResult LoadState(const fs::path& folder) {
    const fs::path file = folder / kStateFileName;
    std::error_code error;
    if (!fs::exists(file, error) && !error) {
        StateResult result;
        result.state = ShipState{};
        return result;
    }
    try {
        return ParseState(vektools::ReadFileBytes(file), file.string());
    } catch (const std::runtime_error&) {
        StateResult result;
        result.found = true;
        result.error = "cannot read the state file " + file.string();
        return result;
    }
}

std::string SaveState(const fs::path& folder, const ShipState& state) {
    for (const auto& entry : state.files) {
        if (entry.first.find('\n') != std::string::npos) {
            return "a batch file name holds a line end: " + entry.first;
        }
    }
    return ReplaceFile(folder / kStateFileName, FormatState(state));
}

} // namespace vekship
