#include "batch_lines.h"

#include "vektools/saved_batch.h"

#include <algorithm>

namespace vekship {
namespace {

std::optional<vektools::Json> Header(std::string_view headerLine) {
    vektools::ParsedLine parsed = vektools::ParseJsonLine(std::string(headerLine));
    if (!parsed.ok || !parsed.value.is_object() || parsed.value.contains("action")) {
        return std::nullopt;
    }
    return std::move(parsed.value);
}

} // namespace

std::vector<LineSpan> WholeLines(std::string_view content, std::size_t offset, std::uint64_t firstNumber) {
    std::vector<LineSpan> lines;
    std::uint64_t number = firstNumber;
    for (std::size_t start = offset; start < content.size();) {
        const std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            break;
        }
        lines.push_back(LineSpan{number++, start, end});
        start = end + 1;
    }
    return lines;
}

std::string MessageIdBase(std::string_view headerLine, const std::string& machine, const std::string& fileName) {
    const std::optional<vektools::Json> header = Header(headerLine);
    if (header) {
        const auto batchId = header->find("batchId");
        if (batchId != header->end() && batchId->is_string()) {
            const std::string& id = batchId->get_ref<const std::string&>();
            if (id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) {
                return id;
            }
        }
    }
    return machine + "/" + fileName;
}

std::optional<std::uint64_t> ExpectedLines(std::string_view headerLine) {
    const std::optional<vektools::Json> header = Header(headerLine);
    if (!header) {
        return std::nullopt;
    }
    const auto events = header->find("events");
    if (events == header->end() || !events->is_number_unsigned()) {
        return std::nullopt;
    }
    return events->get<std::uint64_t>() + 1;
}

bool IsCompleteBatch(std::string_view content) {
    if (content.empty() || content.back() != '\n') {
        return false;
    }
    const std::optional<std::uint64_t> expected = ExpectedLines(content.substr(0, content.find('\n')));
    return !expected || *expected == static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n'));
}

} // namespace vekship
