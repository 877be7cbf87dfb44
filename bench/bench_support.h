#pragma once

// What the benchmark programs share: the engine started on a save folder of their own, a unique
// action word per recorded event, and the check that a save folder holds every recorded event
// exactly once and reports nothing dropped or removed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vekbench {

// The two common tags every benchmarked event carries, as the engine is given them.
const std::map<std::string, std::string>& CommonTags();

// Starts the engine with its save folder under drive (emptied first), the common tags set and
// the switch on, with a quota large enough that no batch file is ever removed. Returns the save
// folder.
std::filesystem::path StartEngine(const std::filesystem::path& drive);
// Turns the switch off and stops the engine (which flushes).
void StopEngine();

// The action word of each event a thread records: "<stream>.<number>", short enough to stay in
// the string's own buffer, so that making it costs no allocation.
class ActionWord {
public:
    explicit ActionWord(std::uint32_t stream);
    // The word of the next event.
    const std::string& Next();
    // How many words Next has given.
    std::uint64_t count() const { return next_; }

private:
    std::string word_;
    std::size_t prefixLength_;
    std::uint64_t next_ = 0;
};

// What a save folder held, checked against the streams recorded into it.
struct FolderCheck {
    std::uint64_t expected = 0;   // events recorded
    std::uint64_t saved = 0;      // event lines found
    std::uint64_t files = 0;      // batch files
    std::uint64_t dropped = 0;    // sum of the headers' "dropped"
    std::uint64_t removed = 0;    // sum of the headers' "removed"
    std::uint64_t duplicates = 0; // events saved more than once
    std::uint64_t missing = 0;    // recorded events not saved
    std::uint64_t foreign = 0;    // lines that are no recorded event
    std::uint64_t problems = 0;   // unreadable headers, wrong counts, left-over temporaries

    bool ok() const;
    std::string Describe() const;
};

// The streams of events recorded since the last check, each a run of numbered action words.
class EventLedger {
public:
    // A new stream, for one thread's run.
    std::uint32_t OpenStream();
    // The stream gave count words.
    void CloseStream(std::uint32_t stream, std::uint64_t count);
    // Reads every batch file in folder and compares it with the streams closed since the last
    // check; then removes the batch files and forgets the streams.
    FolderCheck CheckAndClear(const std::filesystem::path& folder);

private:
    std::mutex mutex_;
    std::uint32_t nextStream_ = 1;
    std::map<std::uint32_t, std::uint64_t> closed_;
};

// Writes content to folder/name through a temporary file and a rename; false when it failed.
bool WriteFileThroughRename(const std::filesystem::path& folder, const std::string& name, const std::string& content);

// Whether argument is name followed by a decimal number, which goes into value.
bool ReadOption(const char* argument, const char* name, std::uint64_t& value);

// Appends text as a JSON string (quotes, escapes) to out.
void AppendJsonString(std::string& out, const std::string& text);

// Percentile p (0..100) of sorted values, by the nearest rank.
std::int64_t Percentile(const std::vector<std::int64_t>& sorted, double p);

} // namespace vekbench
