#pragma once

// What the library is measured against, each recording the event a ButtonAction with two common
// tags records ("action", the tags "click", "button" and the common tags, "timestamp"):
// - the floor: the event's strings moved into a held list under one lock;
// - the floor with a batch file: the same, and every 300 events the held list is swapped out
//   under the lock and written as one plain JSON Lines file (temporary name, then rename);
// - the hand-roll a client developer writes: an nlohmann::ordered_json per event, a mutex, and
//   a dump of the held objects to a file every 300 events.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vekbench {

// Events held before a baseline writes its batch file.
constexpr std::size_t kBaselineBatch = 300;

class Floor {
public:
    // Writes a batch file into folder every 300 events; never writes when folder is empty.
    explicit Floor(std::filesystem::path folder);
    void Record(const std::string& action);
    // Forgets what is held, unwritten.
    void Clear();

private:
    struct HeldEvent {
        std::string action;
        std::vector<std::string> tags;
        std::int64_t timestamp;
    };
    void Write(const std::vector<HeldEvent>& batch, std::uint64_t sequence) const;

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

// Removes every file in folder and leaves it empty.
void EmptyFolder(const std::filesystem::path& folder);

} // namespace vekbench
