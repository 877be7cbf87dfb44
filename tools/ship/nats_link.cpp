#include "nats_link.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vekship {

const char kFileHeader[] = "Vek-File";
const char kLineHeader[] = "Vek-Line";

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void NatsLink::OnError(natsConnection*, natsSubscription* subscription, natsStatus err, void* closure) {
    if (err != NATS_NOT_PERMITTED) {
        return;
    }
    // The server's own text is not read: the client library rewrites it on its reading thread
    // at every refusal, under a lock this handler cannot take.
    auto* link = static_cast<NatsLink*>(closure);
    const std::lock_guard<std::mutex> lock(link->mutex_);
    if (link->refusal_.empty()) {
        link->refusal_ = subscription != nullptr ? "permissions violation (subscribing)" : "permissions violation";
    }
}

std::string NatsLink::Refusal() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return refusal_;
}

Failure NatsLink::FailureOf(const std::string& what, natsStatus s, jsErrCode code) const {
    const std::string refusal = Refusal();
    if (!refusal.empty() || s == NATS_NOT_PERMITTED) {
        return Failure{kExitConfiguration,
                       "the server refused " + what + ": " + (refusal.empty() ? "not permitted" : refusal)};
    }
    std::string text = what + " failed: " + natsStatus_GetText(s);
    if (code != 0) {
        text += " (JetStream error " + std::to_string(static_cast<int>(code)) + ")";
    }
    return Failure{kExitFailure, text};
}

std::unique_ptr<NatsLink> NatsLink::Connect(const Config& config, AckHandler acks, Failure& failure) {
    std::optional<Credentials> credentials;
    if (!config.credentials.empty()) {
        CredentialsResult read = ReadCredentials(config.credentials);
        if (!read.credentials) {
            failure = Failure{kExitConfiguration, read.error};
            return nullptr;
        }
        credentials = std::move(read.credentials);
    }
    std::unique_ptr<NatsLink> link(new NatsLink());
    std::vector<const char*> servers;
    for (const std::string& server : config.servers) {
        servers.push_back(server.c_str());
    }
    const auto perTry = std::min<std::int64_t>(config.connectTimeoutMs, 2000);
    natsStatus s = natsOptions_Create(&link->options_);
    if (s == NATS_OK) s = natsOptions_SetServers(link->options_, servers.data(), static_cast<int>(servers.size()));
    if (s == NATS_OK) s = natsOptions_SetTimeout(link->options_, perTry);
    if (s == NATS_OK) s = natsOptions_SetMaxReconnect(link->options_, -1);
    if (s == NATS_OK) s = natsOptions_SetReconnectWait(link->options_, 250);
    if (s == NATS_OK) s = natsOptions_SetReconnectBufSize(link->options_, 64 * 1024 * 1024);
    if (s == NATS_OK) s = natsOptions_SetErrorHandler(link->options_, OnError, link.get());
    if (s == NATS_OK && credentials) {
        s = natsOptions_SetUserInfo(link->options_, credentials->user.c_str(), credentials->password.c_str());
    }
    if (s != NATS_OK) {
        failure = Failure{kExitFailure, std::string("cannot set up the connection: ") + natsStatus_GetText(s)};
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config.connectTimeoutMs);
    for (;;) {
        s = natsConnection_Connect(&link->connection_, link->options_);
        if (s == NATS_OK) {
            break;
        }
        if (s == NATS_CONNECTION_AUTH_FAILED) {
            failure =
                Failure{kExitConfiguration, "the server refused the credentials" +
                                                (config.credentials.empty() ? std::string(" (none given)")
                                                                            : " of " + config.credentials.string())};
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::string list;
            for (const std::string& server : config.servers) {
                list += (list.empty() ? "" : ",") + server;
            }
            failure = Failure{kExitConfiguration, "no server answered at " + list + " within " +
                                                      std::to_string(config.connectTimeoutMs) + " ms (" +
                                                      natsStatus_GetText(s) + ")"};
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    jsOptions jsOptions;
    jsOptions_Init(&jsOptions);
    jsOptions.Wait = config.ackWaitMs;
    jsOptions.PublishAsync.MaxPending = config.publishWindow;
    jsOptions.PublishAsync.AckHandler = acks.handler;
    jsOptions.PublishAsync.AckHandlerClosure = acks.closure;
    s = natsConnection_JetStream(&link->js_, link->connection_, &jsOptions);
    if (s != NATS_OK) {
        failure = Failure{kExitFailure, std::string("cannot open JetStream: ") + natsStatus_GetText(s)};
        return nullptr;
    }
    return link;
}

NatsLink::~NatsLink() {
    if (js_ != nullptr) {
        jsCtx_Destroy(js_);
    }
    if (connection_ != nullptr) {
        natsConnection_Close(connection_);
        natsConnection_Destroy(connection_);
    }
    if (options_ != nullptr) {
        natsOptions_Destroy(options_);
    }
}

std::optional<StoredLine> StoredLineOf(natsMsg* message) {
    const char* file = nullptr;
    const char* line = nullptr;
    if (natsMsgHeader_Get(message, kFileHeader, &file) != NATS_OK ||
        natsMsgHeader_Get(message, kLineHeader, &line) != NATS_OK || file == nullptr || line == nullptr) {
        return std::nullopt;
    }
    StoredLine stored;
    stored.file = file;
    const char* end = line + std::strlen(line);
    const auto parsed = std::from_chars(line, end, stored.line);
    if (parsed.ec != std::errc() || parsed.ptr != end || stored.line == 0 || stored.file.empty()) {
        return std::nullopt;
    }
    stored.sequence = natsMsg_GetSequence(message);
    return stored;
}

} // namespace vekship
