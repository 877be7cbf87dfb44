/*
 * Logs each event through spdlog as one JSON line: the constructor prepares the tags' text and the
 * logger, Record adds the action and the time, and the destructor lets go of the logger before its
 * pool.
 */
#include "spdlog_baseline.h"

#include "bench_support.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <chrono>
#include <cstdint>

namespace vekbench {

namespace {

constexpr std::size_t kQueueLines = 8192;

std::int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The common tags follow the two fixed ones in key order, so env=dev alone adds env:dev as the
// third element.
std::string TagsText(const std::map<std::string, std::string>& commonTags) {
    std::string text = "[\"click\",\"button\"";
    for (const auto& tag : commonTags) {
        text += ',';
        AppendJsonString(text, tag.first + ':' + tag.second);
    }
    return text + ']';
}

} // namespace

SpdlogBaseline::SpdlogBaseline(const std::filesystem::path& path, Mode mode,
                               const std::map<std::string, std::string>& commonTags)
    : tags_(TagsText(commonTags)) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), true);
    if (mode == Mode::Asynchronous) {
        // The asynchronous logger holds its pool only weakly, so pool_ must keep it alive while
        // lines are logged.
        pool_ = std::make_shared<spdlog::details::thread_pool>(kQueueLines, 1);
        logger_ = std::make_shared<spdlog::async_logger>("events", std::move(sink), pool_,
                                                         spdlog::async_overflow_policy::block);
    } else {
        logger_ = std::make_shared<spdlog::logger>("events", std::move(sink));
    }
    // Drops spdlog's default time and level prefix, which would break the JSON.
    logger_->set_pattern("%v");
}

SpdlogBaseline::~SpdlogBaseline() {
    logger_->flush();
    logger_.reset();
    // The pool's thread writes what is queued before it ends.
    pool_.reset();
}

void SpdlogBaseline::Record(const std::string& action) {
    std::string quoted;
    AppendJsonString(quoted, action);
    // Doubled braces print as single ones; quoted and tags_ are already JSON text.
    logger_->info("{{\"action\":{},\"tags\":{},\"timestamp\":{}}}", quoted, tags_, NowMilliseconds());
}

void SpdlogBaseline::Flush() { logger_->flush(); }

} // namespace vekbench
