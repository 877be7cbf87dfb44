// vekanalytics-inspect: prints what a client recorded in a save folder and lists what does not
// fit the layouts the library writes.

#include "folder_report.h"

#include "VekAnalytics/Version.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

// The exit statuses told here restate ExitStatus and ExitStatusOf, so a change to one side has to
// be made on the other.
const char kUsage[] = "usage: vekanalytics-inspect [--json] [--all-tags] [--recursive] [--] FOLDER\n"
                      "       vekanalytics-inspect --version | --help\n"
                      "\n"
                      "Reads every batch file (*.jsonl) in FOLDER, in write order, and prints the number of batches\n"
                      "and events, the time range, the totals dropped and removed, the events per action, tag and\n"
                      "layout, the caller's own action words, every event that does not fit, and every bad input.\n"
                      "A FOLDER without batch files names the save folders below it.\n"
                      "\n"
                      "  --json       print the same as one JSON document\n"
                      "  --all-tags   list every tag on its own row; by default tags that differ only in a\n"
                      "               trailing number (\"round 0\", \"round 1\") are one row (\"round *\")\n"
                      "  --recursive  read every save folder at or below FOLDER\n"
                      "  --version    print the version of the library this inspector belongs to\n"
                      "  --help       print this text\n"
                      "  --           end of the options: what follows is FOLDER, even if it begins with '-'\n"
                      "\n"
                      "Exit status: 0 every batch is sound and every event fits (the caller's own words are\n"
                      "allowed); 1 an event does not fit, a batch is bad, a half-written batch file is left, or\n"
                      "there are no batch files; 2 wrong usage, or FOLDER is missing or cannot be read (with\n"
                      "--json, the reason is also printed as a JSON object with \"error\").\n";

// Writes to std::cerr, which keeps standard output empty on wrong usage, and returns the status so
// that main can return the call itself.
int UsageError(const std::string& why) {
    std::cerr << "vekanalytics-inspect: " << why << "\n\n" << kUsage;
    return vekinspect::kExitUsage;
}

} // namespace

// Goes through the arguments in one pass, where the first bad one ends the program, then inspects
// the folder. Standard output gets the report or the JSON document; the closing count of faults
// goes to std::cerr, apart from the JSON.
int main(int argc, char** argv) {
    bool asJson = false;
    vekinspect::Options options;
    vekinspect::TextOptions textOptions;
    std::string folder;
    bool haveFolder = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Without this an empty string would pass for a folder, since its arg[0] is the
        // terminating NUL and not '-'.
        if (arg.empty()) {
            return UsageError("empty argument ''");
        }
        // Options may also follow the folder, as in "saves --json". After "--" the test lets any
        // text through, so "-- -old" names the folder "-old"; a lone "-" before that is an unknown
        // option.
        if (optionsEnded || arg[0] != '-') {
            if (haveFolder) {
                return UsageError("more than one folder");
            }
            folder = arg;
            haveFolder = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Takes effect where it stands: arguments after it are not looked at, but a bad one
            // before it has already ended the program.
            std::cout << kUsage;
            return vekinspect::kExitGood;
        } else if (arg == "--version") {
            std::cout << "vekanalytics-inspect " << VEKANALYTICS_VERSION << '\n';
            return vekinspect::kExitGood;
        } else if (arg == "--json") {
            asJson = true;
        } else if (arg == "--all-tags") {
            textOptions.allTags = true;
        } else if (arg == "--recursive") {
            options.recursive = true;
        } else {
            return UsageError("unknown option '" + arg + "'");
        }
    }
    if (!haveFolder) {
        return UsageError("no folder given");
    }
    try {
        const vekinspect::Report report = vekinspect::InspectFolder(folder, options);
        const int status = vekinspect::ExitStatusOf(report);
        if (!report.folderError.empty()) {
            // A reader of --json gets a document whatever happened; the folder's report is not one.
            if (asJson) {
                const vektools::Json error = {{"folder", report.folder},
                                              {"good", false},
                                              {"error", report.folderError}};
                // The replace handler turns bytes that are not valid UTF-8, which a folder name
                // can hold, into U+FFFD; the default handler would throw and no document would be
                // printed.
                std::cout << error.dump(2, ' ', false, vektools::Json::error_handler_t::replace) << '\n';
            }
            std::cerr << "vekanalytics-inspect: " << report.folderError << '\n';
            return status;
        }
        if (asJson) {
            std::cout << vekinspect::ToJson(report).dump(2, ' ', false, vektools::Json::error_handler_t::replace)
                      << '\n';
        } else {
            vekinspect::PrintText(report, std::cout, textOptions);
        }
        // Sends the report out before the summary line, so that the two keep their order when they
        // share a terminal.
        std::cout.flush();
        // problems also holds half-written files, repeated batch ids and the note that a folder
        // holds no batch files, so the second number can be above 0 though each line parsed.
        if (status != vekinspect::kExitGood) {
            std::cerr << "vekanalytics-inspect: " << report.misfits.size() << " events do not fit, "
                      << report.problems.size() << " bad input in " << folder << '\n';
        }
        return status;
    } catch (const std::exception& error) {
        // InspectFolder turns a filesystem_error from reading into folderError; other standard
        // exceptions, those from printing included, end here with the same status as wrong usage.
        std::cerr << "vekanalytics-inspect: " << error.what() << '\n';
        return vekinspect::kExitUsage;
    }
}
