/*
 * Holds recorded events in a list under a mutex and swaps the full list out at the 300th, so that
 * the text is built and written outside the lock. The thread that fills a batch pays for writing
 * it, while the others go on filling the emptied list. Floor keeps plain strings and makes JSON
 * only when it writes; HandRoll builds a JSON object per event and dumps it later. The sequence
 * number is taken under the same lock as the swap, so each batch of one recorder gets its own file
 * name.
 */
#include "baselines.h"

#include "bench_support.h"

#include <chrono>
#include <utility>

namespace vekbench {

namespace {

std::int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> FixedTags() {
    std::vector<std::string> tags = {"click", "button"};
    for (const auto& tag : CommonTags()) {
        // A common tag becomes one string, name and value joined by a colon, such as "site:bench".
        tags.push_back(tag.first + ':' + tag.second);
    }
    return tags;
}

std::string BatchName(const char* kind, std::uint64_t sequence) {
    return std::string(kind) + "-" + std::to_string(sequence) + ".jsonl";
}

std::string BatchHeader(std::size_t events) { return "{\"events\":" + std::to_string(events) + "}\n"; }

} // namespace

Floor::Floor(std::filesystem::path folder) : folder_(std::move(folder)), fixedTags_(FixedTags()) {}

void Floor::Record(const std::string& action) {
    // The strings are copied before the lock is taken, so that other threads don't wait for these
    // allocations.
    HeldEvent event{action, fixedTags_, 0};
    std::vector<HeldEvent> batch;
    std::uint64_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read under the lock, so events are held in the order their times were taken; HandRoll
        // reads the clock before locking and gives no such order.
        event.timestamp = NowMilliseconds();
        held_.push_back(std::move(event));
        if (held_.size() < kBaselineBatch) {
            return;
        }
        batch.swap(held_);
        // The swap left held_ with the local list's zero capacity; reserving now spares the next
        // 300 events any regrowth.
        held_.reserve(kBaselineBatch);
        sequence = ++sequence_;
    }
    if (!folder_.empty()) {
        Write(batch, sequence);
    }
}

void Floor::Write(const std::vector<HeldEvent>& batch, std::uint64_t sequence) const {
    std::string text = BatchHeader(batch.size());
    for (const HeldEvent& event : batch) {
        text += "{\"action\":";
        AppendJsonString(text, event.action);
        text += ",\"tags\":[";
        for (std::size_t i = 0; i < event.tags.size(); ++i) {
            if (i != 0) {
                text += ',';
            }
            AppendJsonString(text, event.tags[i]);
        }
        text += "],\"timestamp\":";
        text += std::to_string(event.timestamp);
        text += "}\n";
    }
    WriteFileThroughRename(folder_, BatchName("floor", sequence), text);
}

void Floor::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // sequence_ is kept, so a batch written after a clear doesn't reuse an earlier file name.
    held_.clear();
}

HandRoll::HandRoll(std::filesystem::path folder) : folder_(std::move(folder)), tags_(FixedTags()) {}

void HandRoll::Record(const std::string& action) {
    nlohmann::ordered_json event;
    event["action"] = action;
    event["tags"] = tags_;
    // ordered_json keeps insertion order, so the dump has the same member order as Floor's lines.
    event["timestamp"] = NowMilliseconds();
    std::vector<nlohmann::ordered_json> batch;
    std::uint64_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.push_back(std::move(event));
        if (held_.size() < kBaselineBatch) {
            return;
        }
        batch.swap(held_);
        sequence = ++sequence_;
    }
    std::string text = BatchHeader(batch.size());
    for (const nlohmann::ordered_json& held : batch) {
        text += held.dump();
        text += '\n';
    }
    WriteFileThroughRename(folder_, BatchName("handroll", sequence), text);
}

void HandRoll::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
}

void EmptyFolder(const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

} // namespace vekbench
