#pragma once

// spdlog as a client developer would use it for the same events: a file logger, synchronous or
// asynchronous (one thread of its own, a queue of 8,192 lines that blocks when full), writing
// each event as the JSON line the floors write. The tags' text is made once, so each event costs
// the action's escaping, the time and the logger's own work.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace spdlog {
class logger;
namespace details {
class thread_pool;
}
} // namespace spdlog

namespace vekbench {

class SpdlogBaseline {
public:
    enum class Mode { Synchronous, Asynchronous };

    // Logs into the file path (truncated first).
    SpdlogBaseline(const std::filesystem::path& path, Mode mode, const std::map<std::string, std::string>& commonTags);
    // Writes every line logged, then closes the file.
    ~SpdlogBaseline();
    SpdlogBaseline(const SpdlogBaseline&) = delete;
    SpdlogBaseline& operator=(const SpdlogBaseline&) = delete;

    void Record(const std::string& action);
    // Asks the logger to flush: the synchronous one writes its buffer out before it returns, the
    // asynchronous one queues the request.
    void Flush();

private:
    std::string tags_;
    std::shared_ptr<spdlog::details::thread_pool> pool_;
    std::shared_ptr<spdlog::logger> logger_;
};

} // namespace vekbench
