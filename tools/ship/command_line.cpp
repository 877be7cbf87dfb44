#include "command_line.h"

#include "collector.h"
#include "shipper.h"

#include <nats/nats.h>

#include "VekAnalytics/Version.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace vekship {
namespace {

std::atomic<bool> stopRequested{false};

extern "C" void RequestStop(int) { stopRequested = true; }

const char kShipUsage[] =
    "usage: vekanalytics-ship --config FILE [--once]\n"
    "       vekanalytics-ship --version | --help\n"
    "\n"
    "Publishes every whole line of the save folder's batch files, in write order, to the\n"
    "configured NATS JetStream subject, one message per line with the id batchId:line, and keeps\n"
    "a position per file in the state folder that passes only acknowledged lines. With\n"
    "delete_shipped, a batch whose every line is acknowledged is removed. A progress line goes\n"
    "to stderr at most every 5 s.\n"
    "\n"
    "  --config FILE  the configuration (key = value lines)\n"
    "  --once         ship what is there now, then exit\n"
    "  --version      print the version\n"
    "  --help         print this text\n"
    "\n"
    "Exit status: 0 done (or stopped by SIGINT/SIGTERM); 2 bad configuration, a damaged state\n"
    "file, refused permission, or no server answering within connect_timeout_ms; 1 any other\n"
    "failure.\n";

const char kCollectUsage[] =
    "usage: vekanalytics-collect --config FILE [--once | --create-stream]\n"
    "       vekanalytics-collect --version | --help\n"
    "\n"
    "Reads the stream through a durable pull consumer and rebuilds every machine's batch files\n"
    "in OUTPUT/<machine>/, byte for byte, acknowledging a line once it is on disk. A batch is\n"
    "written as <file>.part until its last line is there.\n"
    "\n"
    "  --config FILE    the configuration (key = value lines)\n"
    "  --once           collect what the stream holds now, then exit\n"
    "  --create-stream  create the stream (or update it) from the configuration, then exit\n"
    "  --version        print the version\n"
    "  --help           print this text\n"
    "\n"
    "Exit status: 0 done; 2 bad configuration, refused permission, or no server answering\n"
    "within connect_timeout_ms; 1 any other failure.\n";

const char* NameOf(Program program) { return program == Program::Ship ? "vekanalytics-ship" : "vekanalytics-collect"; }

} // namespace

const char* UsageOf(Program program) { return program == Program::Ship ? kShipUsage : kCollectUsage; }

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, Program program) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--once") {
            line.once = true;
        } else if (argument == "--create-stream" && program == Program::Collect) {
            line.createStream = true;
        } else if (argument == "--config") {
            if (i + 1 == arguments.size()) {
                line.error = "--config needs a FILE";
            } else {
                line.config = arguments[++i];
            }
        } else {
            line.error = "unknown argument " + argument;
        }
    }
    if (line.error.empty() && line.once && line.createStream) {
        line.error = "--once and --create-stream do not go together";
    }
    if (line.error.empty() && !line.help && !line.version && line.config.empty()) {
        line.error = "--config FILE is required";
    }
    return line;
}

int RunProgram(Program program, int argc, char** argv) {
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), program);
    const char* name = NameOf(program);
    if (!line.error.empty()) {
        std::cerr << name << ": " << line.error << "\n\n" << UsageOf(program);
        return kExitConfiguration;
    }
    if (line.help) {
        std::cout << UsageOf(program);
        return kExitGood;
    }
    if (line.version) {
        std::cout << name << ' ' << VEKANALYTICS_VERSION << '\n';
        return kExitGood;
    }
    const ConfigResult loaded = LoadConfig(line.config, program);
    if (!loaded.config) {
        std::cerr << name << ": " << loaded.error << '\n';
        return kExitConfiguration;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    int status;
    if (program == Program::Ship) {
        status = RunShipper(*loaded.config, line.once, stopRequested);
    } else if (line.createStream) {
        status = CreateStream(*loaded.config);
    } else {
        status = RunCollector(*loaded.config, line.once, stopRequested);
    }
    // The client library's threads end before the process does.
    nats_CloseAndWait(5000);
    return status;
}

} // namespace vekship
