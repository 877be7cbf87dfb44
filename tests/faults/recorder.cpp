// A recording client for the fault scenarios: records numbered events from several threads at a
// set rate and announces each one in a progress file before it is recorded, so that a checker
// knows what was recorded, and when, even after the process was killed.

#include "VekAnalytics/VekAnalytics.h"
#include "vektools/system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::string drive;      // SYSTEMDRIVE; left as the environment has it when empty
    std::string folder;     // the save folder's configured name; none when empty
    std::string prefix;     // the file name prefix; none when empty
    std::string proc = "p"; // names this process's events, unique among the processes checked together
    std::string progress;   // the progress file
    std::string waitFile;   // recording done, the end waits for this file to exist
    unsigned threads = 1;
    std::uint64_t events = 100; // per thread
    double rate = 0;            // events per second per thread; 0: as fast as possible
    std::int64_t startAt = 0;   // steady-clock milliseconds at which recording starts; 0: at once
    std::size_t payload = 0;    // bytes of a data value carried by each event
    double waitSeconds = 60;    // the longest wait for waitFile
    std::string end = "uninit"; // uninit: UnInitialize, then return; return: return from main without it
};

const char* const kUsage =
    "usage: vek_fault_recorder [--drive DIR] [--folder NAME] [--prefix TEXT] [--proc ID]\n"
    "  [--threads T] [--events N per thread] [--rate EVENTS_PER_SECOND per thread]\n"
    "  [--payload BYTES] [--progress FILE] [--start-at STEADY_MS] [--wait-file PATH] [--wait-seconds S]\n"
    "  [--end uninit|return]\n";

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value for " + name);
        }
        const std::string value = argv[++i];
        if (name == "--drive") {
            options.drive = value;
        } else if (name == "--folder") {
            options.folder = value;
        } else if (name == "--prefix") {
            options.prefix = value;
        } else if (name == "--proc") {
            options.proc = value;
        } else if (name == "--progress") {
            options.progress = value;
        } else if (name == "--start-at") {
            options.startAt = std::stoll(value);
        } else if (name == "--wait-file") {
            options.waitFile = value;
        } else if (name == "--threads") {
            options.threads = static_cast<unsigned>(std::stoul(value));
        } else if (name == "--events") {
            options.events = std::stoull(value);
        } else if (name == "--rate") {
            options.rate = std::stod(value);
        } else if (name == "--payload") {
            options.payload = static_cast<std::size_t>(std::stoull(value));
        } else if (name == "--wait-seconds") {
            options.waitSeconds = std::stod(value);
        } else if (name == "--end" && (value == "uninit" || value == "return")) {
            options.end = value;
        } else {
            throw std::invalid_argument("unknown option " + name + " " + value);
        }
    }
    if (options.threads == 0) {
        throw std::invalid_argument("--threads must be at least 1");
    }
    return options;
}

std::int64_t MonotonicMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"), 0 when absent.
std::uint64_t StatusKib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Appends whole lines with one write each, so that lines from several threads never mix and
// every line written is in the file even if the process is killed right after.
class ProgressFile {
public:
    explicit ProgressFile(const std::string& path) {
        if (!path.empty()) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd_ < 0) {
                throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
            }
        }
    }
    ~ProgressFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ProgressFile(const ProgressFile&) = delete;
    ProgressFile& operator=(const ProgressFile&) = delete;

    void Append(const std::string& line) const {
        if (fd_ >= 0 && ::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("cannot write the progress file");
        }
    }

private:
    int fd_ = -1;
};

struct ThreadResult {
    std::uint64_t recorded = 0;
    std::int64_t longestCallMicroseconds = 0;
};

void RecordThread(const Options& options, unsigned thread, const ProgressFile& progress, ThreadResult& result) {
    // Processes given one start time keep one schedule.
    const auto start = options.startAt > 0
                           ? std::chrono::steady_clock::time_point(std::chrono::milliseconds(options.startAt))
                           : std::chrono::steady_clock::now();
    const std::string pad(options.payload, 'x');
    for (std::uint64_t sequence = 0; sequence < options.events; ++sequence) {
        if (options.rate > 0) {
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(sequence) / options.rate)));
        }
        const std::string action =
            "evt-" + options.proc + "-" + std::to_string(thread) + "-" + std::to_string(sequence);
        // Announced before it is recorded: an event in a batch file is always in the progress file.
        progress.Append(options.proc + " " + std::to_string(thread) + " " + std::to_string(sequence) + " " +
                        std::to_string(MonotonicMilliseconds()) + "\n");
        const auto before = std::chrono::steady_clock::now();
        if (options.payload == 0) {
            VekAnalytics::ButtonAction(action);
        } else {
            VekAnalytics::SendAnalyticsData(action, {{"pad", pad}}, {});
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count();
        result.longestCallMicroseconds = std::max(result.longestCallMicroseconds, static_cast<std::int64_t>(took));
        ++result.recorded;
    }
}

void WaitForFile(const std::string& path, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    while (::access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n" << kUsage;
        return 2;
    }
    if (!options.drive.empty()) {
        vektools::SetSystemDrive(options.drive);
    }
    const ProgressFile progress(options.progress);
    std::cout << "start rss_kib=" << StatusKib("VmRSS") << std::endl;

    VekAnalytics::AnalyticsConfig config;
    if (!options.folder.empty()) {
        config.SetConfig(VekAnalytics::ConfigKeys::key_TOLVANEAnalyticsSaveFolder, options.folder);
    }
    VekAnalytics::Initialize(config);
    VekAnalytics::SetAppInfo({"vek_fault_recorder", options.proc, ""});
    if (!options.prefix.empty()) {
        VekAnalytics::SetFileNamePrefix(options.prefix);
    }
    VekAnalytics::SetAnalyticsEnabled(true);

    std::vector<ThreadResult> results(options.threads);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < options.threads; ++t) {
        threads.emplace_back(RecordThread, std::cref(options), t, std::cref(progress), std::ref(results[t]));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ThreadResult total;
    for (const ThreadResult& result : results) {
        total.recorded += result.recorded;
        total.longestCallMicroseconds = std::max(total.longestCallMicroseconds, result.longestCallMicroseconds);
    }
    std::cout << "recorded " << total.recorded << " longest_call_us=" << total.longestCallMicroseconds
              << " rss_kib=" << StatusKib("VmRSS") << " peak_rss_kib=" << StatusKib("VmHWM") << std::endl;

    if (!options.waitFile.empty()) {
        WaitForFile(options.waitFile, options.waitSeconds);
    }
    if (options.end == "uninit") {
        const auto before = std::chrono::steady_clock::now();
        VekAnalytics::UnInitialize();
        std::cout
            << "uninitialized in_ms="
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count()
            << " peak_rss_kib=" << StatusKib("VmHWM") << std::endl;
    }
    return 0;
}
