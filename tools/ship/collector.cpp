#include "collector.h"

#include "collected_folder.h"
#include "nats_link.h"

#include <chrono>
#include <iostream>
#include <set>
#include <thread>
#include <unordered_map>

namespace vekship {
namespace {

constexpr int kFetchBatch = 512;
constexpr std::int64_t kNanosPerMs = 1000 * 1000;

// The last token of a subject: the machine of vekanalytics.<machine>.
std::string LastToken(const char* subject) {
    const std::string text = subject != nullptr ? subject : "";
    const std::size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

void Report(const char* what, const std::string& text) {
    std::cerr << "vekanalytics-collect: " << what << text << '\n';
}

} // namespace

int RunCollector(const Config& config, bool once, const std::atomic<bool>& stop) {
    Failure failure;
    const std::unique_ptr<NatsLink> link = NatsLink::Connect(config, NatsLink::AckHandler{}, failure);
    if (!link) {
        Report("", failure.message);
        return failure.status;
    }
    jsOptions options;
    jsOptions_Init(&options);
    options.Wait = config.connectTimeoutMs;
    jsSubOptions subOptions;
    jsSubOptions_Init(&subOptions);
    subOptions.Stream = config.stream.c_str();
    subOptions.Config.Durable = config.durable.c_str();
    subOptions.Config.AckPolicy = js_AckExplicit;
    subOptions.Config.DeliverPolicy = js_DeliverAll;
    subOptions.Config.AckWait = std::max<std::int64_t>(config.ackWaitMs, 30000) * kNanosPerMs;
    subOptions.Config.MaxAckPending = 65536;
    natsSubscription* subscription = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    natsStatus s = js_PullSubscribe(&subscription, link->JetStream(), config.subjects.c_str(), config.durable.c_str(),
                                    &options, &subOptions, &code);
    if (s != NATS_OK) {
        Failure why = link->FailureOf("the consumer " + config.durable + " of " + config.stream, s, code);
        if (code == JSStreamNotFoundErr || s == NATS_NOT_FOUND || s == NATS_TIMEOUT || s == NATS_NO_RESPONDERS) {
            why.status = kExitConfiguration;
        }
        Report("", why.message);
        return why.status;
    }

    CollectedFolder folder(config.output);
    std::unordered_map<std::uint64_t, natsMsg*> messages;
    std::uint64_t nextToken = 1;
    std::set<std::string> refusedFiles;
    std::uint64_t written = 0;
    int status = kExitGood;
    while (!stop) {
        const std::string refusal = link->Refusal();
        if (!refusal.empty()) {
            Report("the server refused the consumer: ", refusal);
            status = kExitConfiguration;
            break;
        }
        natsMsgList list{nullptr, 0};
        s = natsSubscription_Fetch(&list, subscription, kFetchBatch, once ? 1000 : config.pollMs + 1000, &code);
        if (list.Count == 0) {
            natsMsgList_Destroy(&list);
            if (s == NATS_TIMEOUT) {
                if (once) {
                    break;
                }
                continue;
            }
            if (s != NATS_OK && once) {
                Report("", link->FailureOf("fetching from " + config.stream, s, code).message);
                status = kExitFailure;
                break;
            }
            if (s != NATS_OK) {
                // Disconnected, or the stream's leader is being elected: ask again a little later.
                std::this_thread::sleep_for(std::chrono::milliseconds(config.pollMs));
            }
            continue;
        }
        for (int i = 0; i < list.Count; ++i) {
            natsMsg* message = list.Msgs[i];
            list.Msgs[i] = nullptr;
            const std::uint64_t token = nextToken++;
            const std::optional<StoredLine> stored = StoredLineOf(message);
            const std::string machine = LastToken(natsMsg_GetSubject(message));
            Offered offered;
            if (!stored) {
                offered.offer = Offer::Refused;
                offered.why = "a message on " + std::string(natsMsg_GetSubject(message)) +
                              " without Vek-File and Vek-Line headers";
            } else {
                offered = folder.Add(machine, stored->file, stored->line,
                                     std::string_view(natsMsg_GetData(message),
                                                      static_cast<std::size_t>(natsMsg_GetDataLength(message))),
                                     token);
            }
            if (offered.offer == Offer::Refused) {
                if (refusedFiles.insert(offered.why).second) {
                    Report("skipped ", offered.why);
                }
                natsMsg_Term(message, nullptr);
                natsMsg_Destroy(message);
                continue;
            }
            if (offered.replaced) {
                natsMsg_Destroy(messages[*offered.replaced]);
                messages.erase(*offered.replaced);
            }
            messages[token] = message;
        }
        natsMsgList_Destroy(&list);
        std::vector<std::uint64_t> safe;
        const std::string problem = folder.Flush(safe);
        if (!problem.empty()) {
            Report("", problem);
            status = kExitFailure;
            break;
        }
        for (const std::uint64_t token : safe) {
            const auto found = messages.find(token);
            if (found != messages.end()) {
                natsMsg_Ack(found->second, nullptr);
                natsMsg_Destroy(found->second);
                messages.erase(found);
                ++written;
            }
        }
    }
    if (folder.HeldCount() > 0) {
        std::cerr << "vekanalytics-collect: " << folder.HeldCount()
                  << " line(s) wait for an earlier line of their file; the stream gives them again\n";
    }
    for (auto& entry : messages) {
        natsMsg_Destroy(entry.second);
    }
    std::cerr << "collected " << written << " lines into " << config.output.string() << '\n';
    natsSubscription_Destroy(subscription);
    return status;
}

int CreateStream(const Config& config) {
    Failure failure;
    const std::unique_ptr<NatsLink> link = NatsLink::Connect(config, NatsLink::AckHandler{}, failure);
    if (!link) {
        Report("", failure.message);
        return failure.status;
    }
    const char* subjects[] = {config.subjects.c_str()};
    jsStreamConfig stream;
    jsStreamConfig_Init(&stream);
    stream.Name = config.stream.c_str();
    stream.Subjects = subjects;
    stream.SubjectsLen = 1;
    stream.Storage = js_FileStorage;
    stream.Retention = js_LimitsPolicy;
    stream.Discard = js_DiscardOld;
    stream.Replicas = config.replicas;
    stream.Duplicates = config.duplicateWindowS * 1000 * kNanosPerMs;
    stream.MaxBytes = config.maxBytes;
    jsOptions options;
    jsOptions_Init(&options);
    options.Wait = config.connectTimeoutMs;
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    natsStatus s = js_AddStream(&info, link->JetStream(), &stream, &options, &code);
    const char* done = "created";
    if (code == JSStreamNameExistErr) {
        code = static_cast<jsErrCode>(0);
        s = js_UpdateStream(&info, link->JetStream(), &stream, &options, &code);
        done = "updated";
    }
    if (s != NATS_OK) {
        Failure why = link->FailureOf("creating the stream " + config.stream, s, code);
        if (s == NATS_TIMEOUT || s == NATS_NO_RESPONDERS) {
            why.status = kExitConfiguration;
            why.message += " (is JetStream enabled on the servers?)";
        }
        Report("", why.message);
        return why.status;
    }
    jsStreamInfo_Destroy(info);
    std::cout << "stream " << config.stream << " " << done << ": subjects " << config.subjects << ", replicas "
              << config.replicas << ", duplicate window " << config.duplicateWindowS << " s, max_bytes "
              << config.maxBytes << '\n';
    return kExitGood;
}

} // namespace vekship
