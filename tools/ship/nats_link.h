#pragma once

// One connection to the NATS servers of a configuration, with its JetStream context: connects
// within connect_timeout_ms, presents the credentials, reconnects for ever once connected, and
// remembers a refusal of the server (a permissions violation) so that the program can stop.

#include "ship_config.h"

#include <nats/nats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vekship {

// A failure with the exit status it calls for and one line that says what is wrong.
struct Failure {
    int status = kExitFailure;
    std::string message;
};

// Where a batch line stands in the stream, from a message's headers.
struct StoredLine {
    std::string file;
    std::uint64_t line = 0;
    std::uint64_t sequence = 0;
};

class NatsLink {
public:
    // The handler of the answers to asynchronous publishes (nats.c's jsPubAckHandler), or null.
    struct AckHandler {
        jsPubAckHandler handler = nullptr;
        void* closure = nullptr;
    };

    // Connects within config.connectTimeoutMs; a failure is status 2 when no server answers or
    // the credentials are refused.
    static std::unique_ptr<NatsLink> Connect(const Config& config, AckHandler acks, Failure& failure);

    ~NatsLink();
    NatsLink(const NatsLink&) = delete;
    NatsLink& operator=(const NatsLink&) = delete;

    natsConnection* Connection() const { return connection_; }
    jsCtx* JetStream() const { return js_; }

    // What the server refused, when it did; "" otherwise.
    std::string Refusal() const;

    // A failure for status s of a call named what: status 2 when the server refused it.
    Failure FailureOf(const std::string& what, natsStatus s, jsErrCode code) const;

private:
    NatsLink() = default;
    static void OnError(natsConnection* connection, natsSubscription* subscription, natsStatus err, void* closure);

    natsOptions* options_ = nullptr;
    natsConnection* connection_ = nullptr;
    jsCtx* js_ = nullptr;
    mutable std::mutex mutex_;
    std::string refusal_;
};

// The batch line a message carries, from its Vek-File and Vek-Line headers.
std::optional<StoredLine> StoredLineOf(natsMsg* message);

// Header names every message carries.
extern const char kFileHeader[];
extern const char kLineHeader[];

// Milliseconds since 1970 on the wall clock.
std::int64_t NowMs();

} // namespace vekship
