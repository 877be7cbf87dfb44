// The shipper's lines per second into a 3-replica JetStream stream, against a plain asynchronous
// publisher of the same lines into the same stream, in the same run:
// - BM_PlainPublisher: the baseline. Reads the batch files and publishes every line with
//   js_PublishMsgAsync (the shipper's headers, the shipper's window), then waits for every
//   acknowledgement;
// - BM_Shipper: `vekanalytics-ship --once` on the same files, from its start to its exit;
// - BM_ShipperKeepingFiles: the same with delete_shipped off: what removing the shipped files
//   (and the saves of the positions before the removals) costs.
// Each is repeated 5 times, the runs of the three interleaved at random, so that a change in
// the machine's load falls on all of them; the ratios are of the medians.
// Each iteration ships a fresh copy of the files with batch ids of its own (so the duplicate
// window removes nothing) to a subject of its own, and checks that the stream gained exactly
// the copy's lines. The lines are recorded by the library on the engine first.
// Run against a cluster on loopback (tests/ship/nats_cluster.py starts one):
//   tests/ship/nats_cluster.py --work build/bench/nats -- build/bench/bin/ship_bench
// Options (besides Google Benchmark's): --servers=URLS (default $VEK_NATS_SERVERS),
// --ship=PROGRAM (default the shipper built with it), --events=N, --window=N.
// Exits 1 when a run loses or repeats lines, or the shipper fails.

#include "bench_support.h"

#include <VekAnalytics/VekAnalytics.h>

#include <benchmark/benchmark.h>
#include <nats/nats.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kStream = "VEKANALYTICS";

struct Settings {
    std::string servers;
    std::string ship;
    std::int64_t events = 100000;
    std::int64_t window = 1024;
};

struct BatchFile {
    std::string name;
    std::string content;
};

Settings g_settings;
fs::path g_work;
std::vector<BatchFile> g_batches;
std::int64_t g_lines = 0;
int g_run = 0;
bool g_failed = false;

void Fail(const std::string& what) {
    std::fprintf(stderr, "ship_bench: %s\n", what.c_str());
    g_failed = true;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records the events with the library and keeps the batch files it wrote.
bool RecordBatches() {
    const fs::path folder = vekbench::StartEngine(g_work / "drive");
    vekbench::ActionWord word(1);
    for (std::int64_t i = 0; i < g_settings.events; ++i) {
        VekAnalytics::ButtonAction(word.Next());
        if (i % 4000 == 3999) {
            VekAnalytics::Flush();
        }
    }
    vekbench::StopEngine();
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".jsonl") {
            names.push_back(entry.path());
        }
    }
    std::sort(names.begin(), names.end());
    for (const fs::path& path : names) {
        BatchFile batch{path.filename().string(), ReadFile(path)};
        g_lines += std::count(batch.content.begin(), batch.content.end(), '\n');
        g_batches.push_back(std::move(batch));
    }
    return !g_batches.empty();
}

// A copy of the batch files in a new folder, each header with a new batch id.
fs::path FreshCopy(const std::string& label) {
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path folder = g_work / "runs" / label;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string key = "\"batchId\":\"";
    for (const BatchFile& batch : g_batches) {
        std::string content = batch.content;
        const std::size_t at = content.find(key);
        if (at != std::string::npos && at < content.find('\n')) {
            char id[33];
            std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                          static_cast<unsigned long long>(random()));
            content.replace(at + key.size(), 32, id);
        }
        std::ofstream(folder / batch.name, std::ios::binary) << content;
    }
    return folder;
}

// The one server both publishers connect to. A client's rate depends on which node it lands on
// (the stream leader's or another) by more than the publishers differ, and each client picks one
// of a list at random: with the whole list the ratio of the medians would measure that draw.
std::string PublishingServer() { return g_settings.servers.substr(0, g_settings.servers.find(',')); }

class Connection {
public:
    explicit Connection(const std::string& servers = g_settings.servers) {
        natsOptions* options = nullptr;
        std::vector<std::string> urls;
        std::stringstream list(servers);
        for (std::string url; std::getline(list, url, ',');) {
            urls.push_back(url);
        }
        std::vector<const char*> pointers;
        for (const std::string& url : urls) {
            pointers.push_back(url.c_str());
        }
        jsOptions jsOptions;
        jsOptions_Init(&jsOptions);
        jsOptions.PublishAsync.MaxPending = g_settings.window;
        status_ = natsOptions_Create(&options);
        if (status_ == NATS_OK) {
            status_ = natsOptions_SetServers(options, pointers.data(), static_cast<int>(pointers.size()));
        }
        if (status_ == NATS_OK) {
            status_ = natsConnection_Connect(&connection_, options);
        }
        if (status_ == NATS_OK) {
            status_ = natsConnection_JetStream(&js_, connection_, &jsOptions);
        }
        natsOptions_Destroy(options);
    }
    ~Connection() {
        jsCtx_Destroy(js_);
        natsConnection_Destroy(connection_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return status_ == NATS_OK; }
    natsStatus status() const { return status_; }
    jsCtx* js() const { return js_; }

    // The stream's message count, or -1.
    std::int64_t Messages() const {
        jsStreamInfo* info = nullptr;
        if (js_GetStreamInfo(&info, js_, kStream, nullptr, nullptr) != NATS_OK) {
            return -1;
        }
        const auto messages = static_cast<std::int64_t>(info->State.Msgs);
        jsStreamInfo_Destroy(info);
        return messages;
    }

private:
    natsStatus status_ = NATS_OK;
    natsConnection* connection_ = nullptr;
    jsCtx* js_ = nullptr;
};

bool CreateStream() {
    Connection connection;
    if (!connection.ok()) {
        Fail(std::string("cannot connect to ") + g_settings.servers + ": " + natsStatus_GetText(connection.status()));
        return false;
    }
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    const char* subjects[] = {"vekanalytics.>"};
    config.Name = kStream;
    config.Subjects = subjects;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.Replicas = 3;
    config.Duplicates = 120LL * 1000 * 1000 * 1000;
    jsStreamInfo* info = nullptr;
    jsErrCode error = static_cast<jsErrCode>(0);
    const natsStatus status = js_AddStream(&info, connection.js(), &config, nullptr, &error);
    jsStreamInfo_Destroy(info);
    if (status != NATS_OK) {
        Fail(std::string("cannot create the stream: ") + natsStatus_GetText(status) + " (" + std::to_string(error) +
             ")");
        return false;
    }
    return true;
}

// Publishes every line of the batch files in folder to subject, as the shipper does, and waits
// for every acknowledgement; false when one failed.
bool PublishFolder(const Connection& connection, const fs::path& folder, const std::string& subject) {
    for (const BatchFile& batch : g_batches) {
        const std::string content = ReadFile(folder / batch.name);
        const std::string header = content.substr(0, content.find('\n'));
        const std::size_t idAt = header.find("\"batchId\":\"");
        const std::string batchId = idAt == std::string::npos ? batch.name : header.substr(idAt + 11, 32);
        std::size_t begin = 0;
        for (std::int64_t line = 1; begin < content.size(); ++line) {
            const std::size_t end = content.find('\n', begin);
            natsMsg* message = nullptr;
            const std::string number = std::to_string(line);
            natsStatus status = natsMsg_Create(&message, subject.c_str(), nullptr, content.data() + begin,
                                               static_cast<int>(end - begin));
            if (status == NATS_OK) {
                status = natsMsgHeader_Set(message, "Nats-Msg-Id", (batchId + ":" + number).c_str());
            }
            if (status == NATS_OK) {
                status = natsMsgHeader_Set(message, "Vek-File", batch.name.c_str());
            }
            if (status == NATS_OK) {
                status = natsMsgHeader_Set(message, "Vek-Line", number.c_str());
            }
            if (status == NATS_OK) {
                status = js_PublishMsgAsync(connection.js(), &message, nullptr);
            }
            natsMsg_Destroy(message);
            if (status != NATS_OK) {
                return false;
            }
            begin = end + 1;
        }
    }
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = 60000;
    return js_PublishAsyncComplete(connection.js(), &options) == NATS_OK;
}

// Runs program with arguments; its exit status, or -1.
int RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Checks that the stream gained exactly one run's lines.
void CheckGain(benchmark::State& state, std::int64_t before, std::int64_t after, const char* who) {
    if (after - before != g_lines) {
        Fail(std::string(who) + ": the stream gained " + std::to_string(after - before) + " messages for " +
             std::to_string(g_lines) + " lines");
        state.SkipWithError("lines lost or repeated");
    }
}

void BM_PlainPublisher(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string label = "plain-" + std::to_string(++g_run);
        const fs::path folder = FreshCopy(label);
        Connection watcher;
        const std::int64_t before = watcher.Messages();
        state.ResumeTiming();
        {
            Connection connection(PublishingServer());
            if (!connection.ok() || !PublishFolder(connection, folder, "vekanalytics." + label)) {
                state.SkipWithError("the plain publisher failed");
                Fail("the plain publisher failed");
                break;
            }
        }
        state.PauseTiming();
        CheckGain(state, before, watcher.Messages(), "plain publisher");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * g_lines);
}

void RunShipper(benchmark::State& state, bool deleteShipped) {
    if (g_settings.ship.empty()) {
        state.SkipWithError("no shipper program (--ship)");
        Fail("no shipper program (--ship)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string label = "ship-" + std::to_string(++g_run);
        const fs::path folder = FreshCopy(label);
        const fs::path stateFolder = g_work / "runs" / (label + "-state");
        fs::create_directories(stateFolder);
        const fs::path config = g_work / "runs" / (label + ".conf");
        std::ofstream(config) << "servers = " << PublishingServer() << "\nmachine = " << label
                              << "\nsubject = vekanalytics." << label << "\nfolder = " << folder.string()
                              << "\nstate_folder = " << stateFolder.string()
                              << "\npublish_window = " << g_settings.window
                              << "\ndelete_shipped = " << (deleteShipped ? "true" : "false") << "\n";
        Connection watcher;
        const std::int64_t before = watcher.Messages();
        state.ResumeTiming();
        const int status = RunProgram({g_settings.ship, "--config", config.string(), "--once"});
        state.PauseTiming();
        if (status != 0) {
            state.SkipWithError("the shipper failed");
            Fail("the shipper exited with status " + std::to_string(status));
            break;
        }
        CheckGain(state, before, watcher.Messages(), "shipper");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * g_lines);
}

void BM_Shipper(benchmark::State& state) { RunShipper(state, true); }
void BM_ShipperKeepingFiles(benchmark::State& state) { RunShipper(state, false); }

constexpr int kRepetitions = 5;
BENCHMARK(BM_PlainPublisher)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shipper)->Iterations(1)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShipperKeepingFiles)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Keeps each benchmark's median lines per second for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto found = run.counters.find("items_per_second");
            if (!run.error_occurred && found != run.counters.end() && run.aggregate_name == "median") {
                perSecond_[run.run_name.function_name] = found->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Of(const std::string& name) const {
        const auto found = perSecond_.find(name);
        return found == perSecond_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> perSecond_;
};

// Takes this program's own options out of argv.
void ParseSettings(int& argc, char** argv) {
    if (const char* servers = std::getenv("VEK_NATS_SERVERS")) {
        g_settings.servers = servers;
    }
#ifdef VEK_SHIP_PROGRAM
    g_settings.ship = VEK_SHIP_PROGRAM;
#endif
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&argument](const char* name) -> const char* {
            const std::size_t length = std::strlen(name);
            return argument.compare(0, length, name) == 0 ? argument.c_str() + length : nullptr;
        };
        if (const char* servers = value("--servers=")) {
            g_settings.servers = servers;
        } else if (const char* ship = value("--ship=")) {
            g_settings.ship = ship;
        } else if (const char* events = value("--events=")) {
            g_settings.events = std::atoll(events);
        } else if (const char* window = value("--window=")) {
            g_settings.window = std::atoll(window);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    ParseSettings(argc, argv);
    // Interleaved unless the command line says otherwise (a later flag wins).
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (g_settings.servers.empty()) {
        std::fprintf(stderr, "ship_bench: no servers (--servers=URLS or VEK_NATS_SERVERS)\n");
        return 2;
    }
    g_work = fs::temp_directory_path() / ("vek_ship_bench-" + std::to_string(getpid()));
    if (!RecordBatches() || !CreateStream()) {
        Fail("no batch files recorded, or no stream");
        fs::remove_all(g_work);
        return 1;
    }
    std::printf("%lld lines in %zu batch files, window %lld\n", static_cast<long long>(g_lines), g_batches.size(),
                static_cast<long long>(g_settings.window));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.Of("BM_PlainPublisher");
    const double shipper = reporter.Of("BM_Shipper");
    const double keeping = reporter.Of("BM_ShipperKeepingFiles");
    if (plain > 0 && shipper > 0 && keeping > 0) {
        std::printf("medians: plain publisher %.0f lines/s; shipper %.0f lines/s, %.2fx; keeping its files %.0f "
                    "lines/s, %.2fx\n",
                    plain, shipper, shipper / plain, keeping, keeping / plain);
    }
    benchmark::Shutdown();
    fs::remove_all(g_work);
    nats_Close();
    return g_failed ? 1 : 0;
}
