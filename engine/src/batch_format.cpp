#include "batch_format.h"

#include "json_writer.h"
#include "vekshared/count_file.h"
#include "vekshared/decimal.h"

#include <string_view>

#ifndef VEK_ENGINE_VERSION
#error "VEK_ENGINE_VERSION names the engine's version in every header"
#endif

namespace analytics_engine {

namespace {

// The member only when it has something to list.
void AppendNotes(std::string& out, const char* member, const std::vector<SettingNote>& notes, bool asStrings) {
    if (notes.empty()) {
        return;
    }
    out += ",\"";
    out += member;
    out += "\":{";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        AppendJsonString(out, notes[i].name);
        out += ':';
        if (asStrings) {
            AppendJsonString(out, notes[i].text);
        } else {
            out += notes[i].text;
        }
    }
    out += '}';
}

// The most bytes of each application string a header holds: escaped, three of them and the
// rest of the header stay within the most a reader takes of a header line.
constexpr std::size_t kMostAppInfoBytes = vekshared::kMostHeaderBytes / 32;

// Appends text as a JSON string, cut to kMostAppInfoBytes at the start of a UTF-8 sequence.
void AppendAppInfo(std::string& out, const std::string& text) {
    if (text.size() <= kMostAppInfoBytes) {
        AppendJsonString(out, text);
        return;
    }
    std::size_t size = kMostAppInfoBytes;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0u) == 0x80u) {
        --size;
    }
    AppendJsonString(out, text.substr(0, size));
}

} // namespace

std::string BuildBatch(const AppInfoStrings& appInfo, const std::string& batchId, const BatchCounts& counts,
                       const Batch& batch) {
    std::string out;
    out.reserve(batch.bytes + 256);
    out += "{\"format\":";
    out += std::to_string(kBatchFormatVersion);
    out += ",\"engine\":\"" VEK_ENGINE_VERSION "\",\"appInfo\":{\"info1\":";
    AppendAppInfo(out, appInfo.info1);
    out += ",\"info2\":";
    AppendAppInfo(out, appInfo.info2);
    out += ",\"info3\":";
    AppendAppInfo(out, appInfo.info3);
    out += "},\"batchId\":\"";
    out += batchId;
    out += "\",\"dropped\":";
    out += std::to_string(counts.dropped);
    out += ",\"removed\":";
    out += std::to_string(counts.removed);
    if (counts.settings != nullptr) {
        AppendNotes(out, "settings", counts.settings->changed, false);
        AppendNotes(out, "ignored", counts.settings->ignored, true);
    }
    out += ",\"events\":";
    out += std::to_string(batch.events);
    out += "}\n";
    for (const Handover& part : batch.parts) {
        AppendJsonLines(out, part.events, part.front);
    }
    return out;
}

std::int64_t HeaderEventCount(const std::string& headerLine) {
    // "events" is the header's last member; no string in it can hold this text unescaped.
    constexpr std::string_view kMember = ",\"events\":";
    if (headerLine.empty() || headerLine.back() != '}') {
        return -1;
    }
    const std::size_t at = headerLine.rfind(kMember);
    if (at == std::string::npos) {
        return -1;
    }
    const std::size_t digits = at + kMember.size();
    std::uint64_t count = 0;
    if (!vekshared::ParseDecimal(std::string_view(headerLine).substr(digits, headerLine.size() - 1 - digits), count) ||
        count > static_cast<std::uint64_t>(INT64_MAX)) {
        return -1;
    }
    return static_cast<std::int64_t>(count);
}

bool IsCompleteBatch(const std::string& content) {
    // Headers open with "format"; an engine before it opened them with "appInfo".
    if (content.empty() || content.back() != '\n' || content.find('\0') != std::string::npos ||
        (content.rfind("{\"format\":", 0) != 0 && content.rfind("{\"appInfo\":", 0) != 0)) {
        return false;
    }
    const std::size_t headerEnd = content.find('\n');
    const std::int64_t expected = HeaderEventCount(content.substr(0, headerEnd));
    std::int64_t lines = 0;
    for (std::size_t start = headerEnd + 1; start < content.size();) {
        const std::size_t end = content.find('\n', start);
        if (end == start) {
            return false;
        }
        ++lines;
        start = end + 1;
    }
    return expected >= 0 && lines == expected;
}

} // namespace analytics_engine
