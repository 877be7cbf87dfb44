/*
 * Reads the headers of a subject's stored messages to learn which batch-file lines the stream
 * holds beyond the positions in the state. The sequence of the subject's last message is taken
 * first and fixes where the search ends; a temporary pull consumer then delivers batches until
 * that sequence is reached. Lines beyond their file's position are gathered in a StoredLines,
 * which gives each one up once through Take. Errors are returned in the result's failure, beside
 * whatever was gathered by then.
 */
#include "stream_scan.h"

#include <algorithm>

namespace vekship {
namespace {

constexpr int kFetchBatch = 1024;
constexpr int kFetchTries = 5;

// Whether stored lies beyond the position the state gives its file.
bool BeyondPosition(const ShipState& state, const StoredLine& stored) {
    const auto position = state.files.find(stored.file);
    return position == state.files.end() || stored.line > position->second.lines;
}

// The stream sequence of a message a consumer delivered.
std::uint64_t StreamSequence(natsMsg* message) {
    jsMsgMetaData* meta = nullptr;
    if (natsMsg_GetMetaData(&meta, message) != NATS_OK) {
        // Zero is below the sequences a stream assigns, which start at 1, so a message without
        // metadata cannot end the search.
        return 0;
    }
    const std::uint64_t sequence = meta->Sequence.Stream;
    jsMsgMetaData_Destroy(meta);
    return sequence;
}

} // namespace

bool StoredLines::Take(const std::string& file, std::uint64_t line) {
    const auto found = lines_.find(file);
    if (found == lines_.end() || found->second.erase(line) == 0) {
        return false;
    }
    // Dropping a file with its last line keeps Empty() true to its name, since it looks only at
    // the map.
    if (found->second.empty()) {
        lines_.erase(found);
    }
    return true;
}

void StoredLines::KeepOnly(const std::set<std::string>& files) {
    for (auto entry = lines_.begin(); entry != lines_.end();) {
        entry = files.count(entry->first) == 0 ? lines_.erase(entry) : std::next(entry);
    }
}

ScanResult FindStoredLines(NatsLink& link, const Config& config, const ShipState& state, bool stateFound) {
    ScanResult result;
    natsMsg* last = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    jsOptions options;
    jsOptions_Init(&options);
    options.Wait = config.connectTimeoutMs;
    natsStatus s =
        js_GetLastMsg(&last, link.JetStream(), config.stream.c_str(), config.subject.c_str(), &options, &code);
    // Tested before the status, so that a missing stream is not taken for a subject without
    // messages.
    if (code == JSStreamNotFoundErr) {
        result.failure = Failure{kExitConfiguration, "the server has no stream " + config.stream +
                                                         " (vekanalytics-collect --create-stream makes it)"};
        return result;
    }
    if (s == NATS_NOT_FOUND || code == JSNoMessageFoundErr) {
        return result; // nothing of this subject is stored
    }
    if (s != NATS_OK) {
        Failure failure = link.FailureOf("reading the last message of " + config.subject, s, code);
        if (s == NATS_TIMEOUT || s == NATS_NO_RESPONDERS) {
            failure.status = kExitConfiguration;
            failure.message += " (is JetStream enabled, and the stream " + config.stream + " there?)";
        }
        result.failure = failure;
        return result;
    }
    const std::optional<StoredLine> lastLine = StoredLineOf(last);
    natsMsg_Destroy(last);
    if (!lastLine || (stateFound && state.publishedSinceMs == 0)) {
        return result;
    }
    jsSubOptions subOptions;
    jsSubOptions_Init(&subOptions);
    subOptions.Stream = config.stream.c_str();
    subOptions.Config.AckPolicy = js_AckNone;
    subOptions.Config.HeadersOnly = true;
    // In nanoseconds: the server drops the consumer after 60 seconds without activity, even if
    // this process dies before unsubscribing.
    subOptions.Config.InactiveThreshold = 60LL * 1000 * 1000 * 1000;
    if (stateFound) {
        // At least 1, because 0 means the whole stream: a since time of 30000 less 60000 would
        // give -30000 and becomes 1.
        result.fromMs = std::max<std::int64_t>(1, state.publishedSinceMs - kClockSlackMs);
        subOptions.Config.DeliverPolicy = js_DeliverByStartTime;
        subOptions.Config.OptStartTime = result.fromMs * 1000 * 1000;
    } else {
        subOptions.Config.DeliverPolicy = js_DeliverAll;
    }
    natsSubscription* subscription = nullptr;
    s = js_PullSubscribe(&subscription, link.JetStream(), config.subject.c_str(), nullptr, &options, &subOptions,
                         &code);
    if (s != NATS_OK) {
        result.failure = link.FailureOf("searching the stream for " + config.subject, s, code);
        return result;
    }
    int tries = 0;
    bool done = false;
    while (!done) {
        natsMsgList list{nullptr, 0};
        s = natsSubscription_Fetch(&list, subscription, kFetchBatch, config.ackWaitMs, &code);
        // A timeout that still brought messages is handled as a short batch; only empty ones
        // count, and kFetchTries of them in a row end the search.
        if (s == NATS_TIMEOUT && list.Count == 0) {
            if (++tries >= kFetchTries) {
                result.failure =
                    Failure{kExitFailure, "the stream did not deliver its messages up to sequence " +
                                              std::to_string(lastLine->sequence) + " of " + config.subject};
                break;
            }
            continue;
        }
        if (s != NATS_OK && list.Count == 0) {
            result.failure = link.FailureOf("searching the stream for " + config.subject, s, code);
            break;
        }
        tries = 0;
        for (int i = 0; i < list.Count; ++i) {
            const std::optional<StoredLine> stored = StoredLineOf(list.Msgs[i]);
            if (stored && BeyondPosition(state, *stored)) {
                result.stored.Add(stored->file, stored->line);
            }
            // At or past the end, not equal to it, so a newer message ends the search too if the
            // last one is no longer delivered. The rest of the batch is still read.
            if (StreamSequence(list.Msgs[i]) >= lastLine->sequence) {
                done = true;
            }
        }
        natsMsgList_Destroy(&list);
    }
    natsSubscription_Unsubscribe(subscription);
    natsSubscription_Destroy(subscription);
    return result;
}

} // namespace vekship
