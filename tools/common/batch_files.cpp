#include "vektools/batch_files.h"

#include "vekshared/decimal.h"
#include "vekshared/utc_date.h"
#include "vekshared/write_order.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <tuple>

namespace vektools {
namespace {

namespace fs = std::filesystem;

const std::string kBatchExtension = ".jsonl";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The decimal number text[first, last), when it is one that fits 64 bits.
std::optional<std::uint64_t> Number(const std::string& text, std::size_t first, std::size_t last) {
    std::uint64_t value = 0;
    if (first >= last || !vekshared::ParseDecimal(std::string_view(text).substr(first, last - first), value)) {
        return std::nullopt;
    }
    return value;
}

// The yyyyMMddTHHmmssSSS that ends at the '-' at dash, as in <time>Z-; empty when there is none.
std::string NameTime(const std::string& name, std::size_t dash) {
    constexpr std::size_t kTimeUnits = 18;
    if (dash < kTimeUnits + 1 || name[dash - 1] != 'Z') {
        return std::string();
    }
    const std::string time = name.substr(dash - 1 - kTimeUnits, kTimeUnits);
    for (std::size_t i = 0; i < time.size(); ++i) {
        if (i == 8 ? time[i] != 'T' : (time[i] < '0' || time[i] > '9')) {
            return std::string();
        }
    }
    return time;
}

// Every regular file of folder whose name passes keep.
template <typename Keep>
std::vector<fs::path> FilesOf(const fs::path& folder, Keep keep) {
    std::vector<fs::path> files;
    // Opening the folder throws on failure, but an entry whose type cannot be read is merely
    // skipped.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code error;
        if (entry.is_regular_file(error) && keep(entry.path().filename().string())) {
            files.push_back(entry.path());
        }
    }
    return files;
}

} // namespace

bool IsBatchFileName(const std::string& name) { return EndsWith(name, kBatchExtension); }

bool IsHalfWrittenName(const std::string& name) {
    // For example, "x-12-3.jsonl.tmp" counts as half written and "x-12-3.jsonl" does not.
    return !IsBatchFileName(name) && name.find(kBatchExtension + ".") != std::string::npos;
}

std::optional<BatchFile> ParseBatchFileName(const std::string& name) {
    if (!IsBatchFileName(name)) {
        return std::nullopt;
    }
    const std::size_t end = name.size() - kBatchExtension.size();
    const std::size_t sequenceDash = name.rfind('-', end == 0 ? 0 : end - 1);
    if (sequenceDash == std::string::npos || sequenceDash == 0) {
        return std::nullopt;
    }
    const std::size_t processDash = name.rfind('-', sequenceDash - 1);
    if (processDash == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> processId = Number(name, processDash + 1, sequenceDash);
    const std::optional<std::uint64_t> sequence = Number(name, sequenceDash + 1, end);
    if (!processId || !sequence) {
        return std::nullopt;
    }
    BatchFile file;
    file.name = name;
    file.time = NameTime(name, processDash);
    file.processId = *processId;
    file.sequence = *sequence;
    return file;
}

void SortInWriteOrder(std::vector<BatchFile>& files, std::int64_t utcMilliseconds) {
    const vekshared::WriteOrder order(utcMilliseconds);
    const auto rank = [&order](const BatchFile& file) {
        return std::tuple_cat(order.Rank(file.time, file.processId, file.sequence), std::tie(file.name));
    };
    std::sort(files.begin(), files.end(),
              [&rank](const BatchFile& a, const BatchFile& b) { return rank(a) < rank(b); });
}

std::vector<BatchFile> ListBatchFiles(const fs::path& folder) {
    std::vector<BatchFile> batches;
    for (const fs::path& path : FilesOf(folder, IsBatchFileName)) {
        const std::string name = path.filename().string();
        BatchFile file = ParseBatchFileName(name).value_or(BatchFile{});
        file.path = path;
        file.name = name;
        batches.push_back(std::move(file));
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    SortInWriteOrder(batches, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    return batches;
}

std::vector<fs::path> ListHalfWritten(const fs::path& folder) {
    std::vector<fs::path> files = FilesOf(folder, IsHalfWrittenName);
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

} // namespace vektools
