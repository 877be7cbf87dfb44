#include "collected_folder.h"

#include "batch_lines.h"
#include "durable_file.h"
#include "ship_config.h"
#include "vektools/batch_files.h"
#include "vektools/saved_batch.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace vekship {

namespace fs = std::filesystem;

namespace {

const char kPartEnd[] = ".part";

// The whole lines of an existing file and its first line; a cut last line (a write cut short)
// is cut off, to be written again whole.
std::pair<std::uint64_t, std::string> LinesOf(const fs::path& path) {
    const std::string content = vektools::ReadFileBytes(path);
    if (!content.empty() && content.back() != '\n') {
        const std::size_t keep = content.rfind('\n');
        fs::resize_file(path, keep == std::string::npos ? 0 : keep + 1);
    }
    return {static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n')),
            content.substr(0, content.find('\n'))};
}

} // namespace

CollectedFolder::CollectedFolder(fs::path output) : output_(std::move(output)) {}

bool CollectedFolder::IsSafeFileName(const std::string& name) {
    return vektools::IsBatchFileName(name) && name.size() <= 255 && name[0] != '.' &&
           name.find_first_of(std::string("/\\\0\n", 4)) == std::string::npos;
}

CollectedFolder::File& CollectedFolder::Open(const std::string& machine, const std::string& name) {
    const auto key = std::make_pair(machine, name);
    const auto found = files_.find(key);
    if (found != files_.end()) {
        return found->second;
    }
    File& file = files_[key];
    file.final = output_ / machine / name;
    file.part = output_ / machine / (name + kPartEnd);
    std::error_code error;
    for (const bool part : {false, true}) {
        const fs::path& path = part ? file.part : file.final;
        if (fs::exists(path, error)) {
            const auto [lines, header] = LinesOf(path);
            file.lines = lines;
            file.inPart = part;
            if (lines > 0) {
                file.expected = ExpectedLines(header);
            }
            break;
        }
    }
    return file;
}

void CollectedFolder::Append(File& file, std::string_view payload) {
    if (file.lines == 0) {
        file.expected = ExpectedLines(payload);
        file.inPart = file.expected.has_value();
    }
    file.buffered.append(payload.data(), payload.size());
    file.buffered.push_back('\n');
    ++file.lines;
}

Offered CollectedFolder::Add(const std::string& machine, const std::string& name, std::uint64_t line,
                             std::string_view payload, std::uint64_t token) {
    Offered offered;
    if (!IsMachineId(machine)) {
        offered.offer = Offer::Refused;
        offered.why = "the subject's last token \"" + machine + "\" is no machine id";
        return offered;
    }
    if (!IsSafeFileName(name) || line == 0 || payload.find('\n') != std::string_view::npos) {
        offered.offer = Offer::Refused;
        offered.why =
            "line " + std::to_string(line) + " of \"" + name + "\" from " + machine + " is no line of a batch file";
        return offered;
    }
    File& file = Open(machine, name);
    if (line <= file.lines) {
        ready_.push_back(token);
        return offered;
    }
    if (line > file.lines + 1) {
        const auto earlier = file.held.find(line);
        if (earlier != file.held.end()) {
            offered.replaced = earlier->second.token;
        }
        file.held[line] = Held{std::string(payload), token};
        offered.offer = Offer::Held;
        return offered;
    }
    Append(file, payload);
    ready_.push_back(token);
    for (auto next = file.held.begin(); next != file.held.end() && next->first <= file.lines + 1;) {
        if (next->first == file.lines + 1) {
            Append(file, next->second.payload);
        }
        ready_.push_back(next->second.token);
        next = file.held.erase(next);
    }
    return offered;
}

std::string CollectedFolder::Flush(std::vector<std::uint64_t>& safe) {
    for (auto entry = files_.begin(); entry != files_.end();) {
        File& file = entry->second;
        const bool complete = file.expected && file.lines >= *file.expected;
        if (file.buffered.empty()) {
            // A complete batch is read from disk again if a line of it comes again.
            entry = complete && !file.inPart && file.held.empty() ? files_.erase(entry) : std::next(entry);
            continue;
        }
        std::string problem = CreateFolder(file.final.parent_path());
        if (problem.empty()) {
            problem = AppendToFile(file.inPart ? file.part : file.final, file.buffered);
        }
        if (!problem.empty()) {
            return problem;
        }
        file.buffered.clear();
        if (file.inPart && complete) {
            problem = RenameInto(file.part, file.final);
            if (!problem.empty()) {
                return problem;
            }
            file.inPart = false;
        }
        ++entry;
    }
    safe.insert(safe.end(), ready_.begin(), ready_.end());
    ready_.clear();
    return std::string();
}

std::size_t CollectedFolder::HeldCount() const {
    std::size_t count = 0;
    for (const auto& entry : files_) {
        count += entry.second.held.size();
    }
    return count;
}

} // namespace vekship
