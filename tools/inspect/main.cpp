// vekanalytics-inspect: prints what a client recorded in a save folder and lists what does not
// fit the layouts the library writes.

#include "folder_report.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

const char kUsage[] =
    "usage: vekanalytics-inspect [--json] FOLDER\n"
    "\n"
    "Reads every batch file (*.jsonl) in FOLDER and prints the number of batches and events, the\n"
    "time range, the total dropped, the events per action, tag and layout, the unknown actions,\n"
    "every event that does not fit, and every bad input.\n"
    "\n"
    "  --json   print the same as one JSON document\n"
    "  --help   print this text\n"
    "\n"
    "Exit status: 0 every batch is sound and every event fits (unknown actions are allowed);\n"
    "1 an event does not fit, a batch is bad, a half-written batch file is left, or there are no\n"
    "batch files; 2 wrong usage, or FOLDER is missing or cannot be read.\n";

} // namespace

int main(int argc, char** argv) {
    bool asJson = false;
    std::string folder;
    bool haveFolder = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return vekinspect::kExitGood;
        }
        if (arg == "--json") {
            asJson = true;
        } else if (arg.empty() || arg[0] == '-' || haveFolder) {
            std::cerr << "vekanalytics-inspect: " << (haveFolder ? "more than one folder" : "unknown option " + arg)
                      << "\n\n"
                      << kUsage;
            return vekinspect::kExitUsage;
        } else {
            folder = arg;
            haveFolder = true;
        }
    }
    if (!haveFolder) {
        std::cerr << "vekanalytics-inspect: no folder given\n\n" << kUsage;
        return vekinspect::kExitUsage;
    }
    try {
        const vekinspect::Report report = vekinspect::InspectFolder(folder);
        const int status = vekinspect::ExitStatusOf(report);
        if (!report.folderError.empty()) {
            std::cerr << "vekanalytics-inspect: " << report.folderError << '\n';
            return status;
        }
        if (asJson) {
            std::cout << vekinspect::ToJson(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << '\n';
        } else {
            vekinspect::PrintText(report, std::cout);
        }
        if (status != vekinspect::kExitGood) {
            std::cerr << "vekanalytics-inspect: " << report.misfits.size() << " events do not fit, "
                      << report.problems.size() << " bad input in " << folder << '\n';
        }
        return status;
    } catch (const std::exception& error) {
        std::cerr << "vekanalytics-inspect: " << error.what() << '\n';
        return vekinspect::kExitUsage;
    }
}
