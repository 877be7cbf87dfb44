/*
 * Sets up the engine on a private drive folder and afterwards proves from its files which events
 * were saved. A thread opens a stream in the ledger, records words numbered within that stream,
 * and closes the stream with its count. Once the engine has flushed, CheckAndClear reads the batch
 * files back and ticks off each number. The remaining functions are small helpers for options,
 * files, JSON strings and percentiles.
 */
#include "bench_support.h"

#include <VekAnalytics/VekAnalytics.h>

#include "vekshared/decimal.h"
#include "vektools/environment.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_map>

namespace vekbench {

namespace {

const std::string kActionMember = "\"action\":\"";

// Parses "<stream>.<number>"; false for anything else.
bool ParseActionWord(const std::string& line, std::uint32_t& stream, std::uint64_t& number) {
    // A plain text search avoids parsing each event line as JSON, but it matches only when no
    // space follows the colon.
    const std::string::size_type at = line.find(kActionMember);
    if (at == std::string::npos) {
        return false;
    }
    const char* begin = line.data() + at + kActionMember.size();
    const char* end = line.data() + line.size();
    const auto streamEnd = std::from_chars(begin, end, stream);
    if (streamEnd.ec != std::errc() || streamEnd.ptr == end || *streamEnd.ptr != '.') {
        return false;
    }
    const auto numberEnd = std::from_chars(streamEnd.ptr + 1, end, number);
    // The closing quote must follow directly: "7.42" gives stream 7 and number 42, while "7.42x"
    // is refused. After a refusal the outputs may be partly set, so use them only on true.
    return numberEnd.ec == std::errc() && numberEnd.ptr != end && *numberEnd.ptr == '"';
}

std::uint64_t HeaderCount(const nlohmann::json& header, const char* member) {
    const auto found = header.find(member);
    // A member that is absent, negative or not an integer counts as 0. find also returns end()
    // when the header is not an object, so a header that failed to parse can be passed in.
    return found != header.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

} // namespace

const std::map<std::string, std::string>& CommonTags() {
    static const std::map<std::string, std::string> tags = {{"site", "bench"}, {"tier", "1"}};
    return tags;
}

std::filesystem::path StartEngine(const std::filesystem::path& drive) {
    std::filesystem::remove_all(drive);
    std::filesystem::create_directories(drive);
    // Both variables are set before Initialize, so that they are in place when the engine starts.
    vektools::SetVariable("SYSTEMDRIVE", drive.string());
    vektools::SetVariable("VEKANALYTICS_QUOTA_BYTES", std::string("1000000000000000"));
    VekAnalytics::Initialize();
    VekAnalytics::SetCommonTags(CommonTags());
    VekAnalytics::SetAnalyticsEnabled(true);
    // This path is composed here, not asked of the engine, so it has to match the layout the
    // engine uses below the drive.
    return drive / "ProgramData" / "tolVANE" / "VekServer";
}

void StopEngine() {
    VekAnalytics::SetAnalyticsEnabled(false);
    VekAnalytics::UnInitialize();
}

// prefixLength_ is taken from word_, which works because word_ is declared, and so initialized,
// first.
ActionWord::ActionWord(std::uint32_t stream) : word_(std::to_string(stream) + "."), prefixLength_(word_.size()) {}

// Cuts the word back to "<stream>." and appends the next number, so stream 3 gives "3.0", then
// "3.1". The returned reference is to word_ itself, and the next call overwrites it.
const std::string& ActionWord::Next() {
    // The largest 64-bit number has 20 digits, so to_chars cannot run out of room.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, next_++);
    word_.resize(prefixLength_);
    word_.append(digits, result.ptr);
    return word_;
}

bool FolderCheck::ok() const {
    // saved alone is not enough, because a duplicate does not raise it. An empty folder with no
    // closed streams passes, as 0 equals 0.
    return saved == expected && dropped == 0 && removed == 0 && duplicates == 0 && missing == 0 && foreign == 0 &&
           problems == 0;
}

std::string FolderCheck::Describe() const {
    std::ostringstream text;
    text << saved << " of " << expected << " events saved in " << files << " files, dropped " << dropped << ", removed "
         << removed << ", duplicates " << duplicates << ", missing " << missing << ", foreign " << foreign
         << ", problems " << problems << (ok() ? ": every event saved once" : ": FAILED");
    return text.str();
}

std::uint32_t EventLedger::OpenStream() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers are not reused after a check, so a line left from an earlier stream cannot pass for
    // a new event.
    return nextStream_++;
}

void EventLedger::CloseStream(std::uint32_t stream, std::uint64_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // count is one past the last number: 3 covers words 0, 1 and 2. A stream not closed before the
    // check has its lines counted as foreign.
    closed_[stream] = count;
}

FolderCheck EventLedger::CheckAndClear(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    FolderCheck check;
    std::unordered_map<std::uint32_t, std::vector<bool>> seen;
    for (const auto& stream : closed_) {
        check.expected += stream.second;
        // One bit per recorded event, set when its line is found.
        seen[stream.first].assign(static_cast<std::size_t>(stream.second), false);
    }
    // Paths are collected first, so that no file is removed while the directory is being iterated.
    std::vector<std::filesystem::path> batches;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop and one problem
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".jsonl") == std::string::npos) {
            continue;
        }
        if (entry.path().extension() == ".jsonl") {
            batches.push_back(entry.path());
        } else {
            ++check.problems; // a temporary left behind
        }
    }
    if (error) {
        ++check.problems;
    }
    for (const auto& path : batches) {
        ++check.files;
        std::ifstream in(path, std::ios::binary);
        std::string line;
        std::uint64_t lines = 0;
        std::uint64_t announced = 0;
        if (std::getline(in, line)) {
            // With exceptions off, bad JSON yields a discarded value, which fails the is_object
            // test below.
            const nlohmann::json header = nlohmann::json::parse(line, nullptr, false);
            if (!header.is_object() || !header.contains("events")) {
                ++check.problems;
            }
            check.dropped += HeaderCount(header, "dropped");
            check.removed += HeaderCount(header, "removed");
            announced = HeaderCount(header, "events");
        } else {
            ++check.problems;
        }
        while (std::getline(in, line)) {
            // Foreign and duplicate lines count too, since the total is compared with the number
            // the header announced.
            ++lines;
            std::uint32_t stream = 0;
            std::uint64_t number = 0;
            const auto found = ParseActionWord(line, stream, number) ? seen.find(stream) : seen.end();
            // Catches an unparsed line, an unknown stream and a number never given out, such as 3
            // in a stream of 3 words.
            if (found == seen.end() || number >= found->second.size()) {
                ++check.foreign;
                continue;
            }
            // Indexing a vector<bool> gives a proxy, so assigning to bit changes the vector
            // itself.
            auto bit = found->second[static_cast<std::size_t>(number)];
            if (bit) {
                ++check.duplicates;
            } else {
                bit = true;
                ++check.saved;
            }
        }
        if (lines != announced) {
            ++check.problems;
        }
        // Closed before the removal, because Windows does not remove a file that is open like
        // this.
        in.close();
        std::filesystem::remove(path, error);
    }
    // Cannot wrap below zero: saved rises at most once per bit, and there are expected bits in
    // all.
    check.missing = check.expected - check.saved;
    closed_.clear();
    return check;
}

bool ReadOption(const char* argument, const char* name, std::uint64_t& value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0) {
        return false;
    }
    // All that follows name must be the number, so name has to include its separator: "--events="
    // with "--events=500" leaves "500".
    return vekshared::ParseDecimal(argument + length, value);
}

bool WriteFileThroughRename(const std::filesystem::path& folder, const std::string& name, const std::string& content) {
    const std::filesystem::path target = folder / name;
    // The temporary lies in the target's folder, so the rename stays within one file system and
    // the final name appears only with complete content.
    const std::filesystem::path temporary = folder / (name + ".tmp");
    std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // Closed even after a short write. Buffered data may reach the disk only here, so a full disk
    // can show up as a failed close.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.string().c_str(), target.string().c_str()) != 0) {
        std::remove(temporary.string().c_str());
        return false;
    }
    return true;
}

void AppendJsonString(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
}

std::int64_t Percentile(const std::vector<std::int64_t>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    // For 4 values, p 50 gives rank 2 and index 1, and p 99 gives ceil(3.96) = 4 and index 3. p 0
    // gives rank 0, which is raised to the first value. The values must be in ascending order and
    // p at most 100, or the index passes the end.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[rank == 0 ? 0 : rank - 1];
}

} // namespace vekbench
