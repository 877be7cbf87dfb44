/*
 * Each recorder collects events in a list under a mutex and, when the list reaches kBaselineBatch,
 * swaps it out so that the slow work happens without that lock. Floor and HandRoll then build and
 * write the batch file on the recording thread. MandatedFloor instead queues the batch for its own
 * writer thread, under a second mutex, and compares a count of batches handed over with a count
 * written to know when a flush is done.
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

// CommonTags is a map and iterates in key order, so the result is "click", "button", "site:bench",
// "tier:1".
std::vector<std::string> FixedTags() {
    std::vector<std::string> tags = {"click", "button"};
    for (const auto& tag : CommonTags()) {
        tags.push_back(tag.first + ':' + tag.second);
    }
    return tags;
}

std::string BatchName(const char* kind, std::uint64_t sequence) {
    return std::string(kind) + "-" + std::to_string(sequence) + ".jsonl";
}

std::string BatchHeader(std::size_t events) { return "{\"events\":" + std::to_string(events) + "}\n"; }

// Writes batch into folder as the batch file of kind and sequence: a header, then one JSON line
// per event.
void WriteBatch(const std::filesystem::path& folder, const char* kind, std::uint64_t sequence,
                const std::vector<HeldEvent>& batch) {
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
    WriteFileThroughRename(folder, BatchName(kind, sequence), text);
}

} // namespace

Floor::Floor(std::filesystem::path folder) : folder_(std::move(folder)), fixedTags_(FixedTags()) {}

void Floor::Record(const std::string& action) {
    // The strings are copied before the lock is taken, to keep those allocations out of the
    // critical section. The 0 stands in until the timestamp is set below.
    HeldEvent event{action, fixedTags_, 0};
    std::vector<HeldEvent> batch;
    std::uint64_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read under the lock, so that the order of held_ is also the order in which the clock was
        // read.
        event.timestamp = NowMilliseconds();
        held_.push_back(std::move(event));
        if (held_.size() < kBaselineBatch) {
            return;
        }
        // The swap leaves held_ with the empty batch's zero capacity, hence the reserve after it.
        batch.swap(held_);
        held_.reserve(kBaselineBatch);
        // Incremented under the lock, so no two batches of this object share a file name; the
        // first is "floor-1.jsonl".
        sequence = ++sequence_;
    }
    if (!folder_.empty()) {
        WriteBatch(folder_, "floor", sequence, batch);
    }
}

// sequence_ is kept, so later batches do not reuse the names of files already written.
void Floor::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
}

HandRoll::HandRoll(std::filesystem::path folder) : folder_(std::move(folder)), tags_(FixedTags()) {}

// The JSON object, timestamp included, is built before the lock, so threads may append slightly
// out of time order. ordered_json keeps the members in the order they are assigned here.
void HandRoll::Record(const std::string& action) {
    nlohmann::ordered_json event;
    event["action"] = action;
    event["tags"] = tags_;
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
        // dump without an indent gives a single line, which keeps one event per line.
        text += held.dump();
        text += '\n';
    }
    WriteFileThroughRename(folder_, BatchName("handroll", sequence), text);
}

void HandRoll::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
}

// writer_ is declared last in the class, so the mutexes, queue and counters that Run uses exist
// before the thread starts. Keep it last.
MandatedFloor::MandatedFloor(std::filesystem::path folder, std::map<std::string, std::string> commonTags)
    : folder_(std::move(folder)), commonTags_(std::move(commonTags)), writer_([this] { Run(); }) {}

MandatedFloor::~MandatedFloor() {
    // Must come before stopping_ is set, while the writer is sure to be running and can take the
    // last, partly filled batch.
    Flush();
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        // Set under writerMutex_, so the writer cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

void MandatedFloor::Record(const std::string& action) {
    // The copy is part of the work being measured; a reference here would change what the baseline
    // stands for.
    const std::map<std::string, std::string> common = commonTags_;
    HeldEvent event{action, {"click", "button"}, 0};
    event.tags.reserve(2 + common.size());
    for (const auto& tag : common) {
        event.tags.push_back(tag.first + ':' + tag.second);
    }
    std::vector<HeldEvent> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        event.timestamp = NowMilliseconds();
        held_.push_back(std::move(event));
        if (held_.size() < kBaselineBatch) {
            return;
        }
        batch.swap(held_);
    }
    HandOver(std::move(batch));
}

void MandatedFloor::Flush() {
    std::vector<HeldEvent> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(held_);
    }
    if (!batch.empty()) {
        HandOver(std::move(batch));
    }
    std::unique_lock<std::mutex> lock(writerMutex_);
    // Read after this call's own batch was queued, so the target includes it. Batches that other
    // threads queue later do not prolong the wait.
    const std::uint64_t handed = handedOver_;
    written_.wait(lock, [this, handed] { return writtenCount_ >= handed; });
}

void MandatedFloor::HandOver(std::vector<HeldEvent>&& batch) {
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        queue_.push_back(std::move(batch));
        // Counted in the same critical section as the push, so handedOver_ equals writtenCount_
        // plus the batches queued or being written.
        ++handedOver_;
    }
    wake_.notify_one();
}

void MandatedFloor::Run() {
    std::unique_lock<std::mutex> lock(writerMutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // An empty queue here means stopping_ is set. Batches still queued at that point are
        // written before the thread ends.
        if (queue_.empty()) {
            return;
        }
        std::vector<std::vector<HeldEvent>> taken;
        taken.swap(queue_);
        // Only this thread changes writtenCount_, so the value holds after the unlock. With 5
        // written and 3 taken, the files are numbered 6, 7 and 8.
        const std::uint64_t first = writtenCount_;
        lock.unlock();
        for (std::size_t i = 0; i < taken.size(); ++i) {
            WriteBatch(folder_, "mandated", first + i + 1, taken[i]);
        }
        // The events are freed here, on the writer, as the engine frees its own.
        const std::size_t batches = taken.size();
        taken.clear();
        lock.lock();
        // Raised only after the whole group has been through WriteBatch, since Flush relies on it.
        // Several flushes may be waiting for different counts, so all are woken.
        writtenCount_ += batches;
        written_.notify_all();
    }
}

void EmptyFolder(const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

} // namespace vekbench
