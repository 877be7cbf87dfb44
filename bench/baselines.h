#pragma once

// What the library is measured against, each recording the event a ButtonAction with two common
// tags records ("action", the tags "click", "button" and the common tags, "timestamp"):
// - the floor: the event's strings moved into a held list under one lock;
// - the floor with a batch file: the same, and every 300 events the held list is swapped out
//   under the lock and written as one plain JSON Lines file (temporary name, then rename);
// - the hand-roll a client developer writes: an nlohmann::ordered_json per event, a mutex, and
//   a dump of the held objects to a file every 300 events;
// - the mandated-work floor: the least work the library's interface asks of an event: a copy of
//   the two-entry common-tags map, the "key:value" tags and the event's strings built into a
//   small record, moved into a list under one mutex, and every 300 events the list handed to a
//   writer thread, which writes it as JSON lines through a temporary and a rename.

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vekbench {

// Events held before a baseline writes its batch file.
constexpr std::size_t kBaselineBatch = 300;

// One event as the floors hold it.
struct HeldEvent {
    std::string action;
    std::vector<std::string> tags;
    std::int64_t timestamp;
};

class Floor {
public:
    // Writes a batch file into folder every 300 events; never writes when folder is empty.
    explicit Floor(std::filesystem::path folder);
    void Record(const std::string& action);
    // Forgets what is held, unwritten.
    void Clear();

private:
    const std::filesystem::path folder_;
    const std::vector<std::string> fixedTags_;
    std::mutex mutex_;
    std::vector<HeldEvent> held_;
    std::uint64_t sequence_ = 0;
};

class HandRoll {
public:
    explicit HandRoll(std::filesystem::path folder);
    void Record(const std::string& action);
    void Clear();

private:
    const std::filesystem::path folder_;
    const nlohmann::ordered_json tags_;
    std::mutex mutex_;
    std::vector<nlohmann::ordered_json> held_;
    std::uint64_t sequence_ = 0;
};

class MandatedFloor {
public:
    // Writes its batch files into folder, on a writer thread of its own.
    MandatedFloor(std::filesystem::path folder, std::map<std::string, std::string> commonTags);
    // Writes what is held, then stops the writer.
    ~MandatedFloor();
    MandatedFloor(const MandatedFloor&) = delete;
    MandatedFloor& operator=(const MandatedFloor&) = delete;

    void Record(const std::string& action);
    // Hands what is held to the writer and returns once everything handed over is written.
    void Flush();

private:
    void HandOver(std::vector<HeldEvent>&& batch);
    void Run();

    const std::filesystem::path folder_;
    const std::map<std::string, std::string> commonTags_;
    std::mutex mutex_;
    std::vector<HeldEvent> held_;
    std::mutex writerMutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::vector<std::vector<HeldEvent>> queue_;
    std::uint64_t handedOver_ = 0;
    std::uint64_t writtenCount_ = 0;
    bool stopping_ = false;
    std::thread writer_;
};

// Removes every file in folder and leaves it empty.
void EmptyFolder(const std::filesystem::path& folder);

} // namespace vekbench
