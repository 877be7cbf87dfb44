/*
 * Turns the command line into one Options value and holds the usage text that goes with it.
 * ParseOptions starts from the Record task and the default drive, then lets the arguments
 * overwrite them from left to right, so the last of several tasks or folders wins. The first wrong
 * argument ends the parse with the UsageError task and a message.
 */
#include "session_options.h"

namespace session {

std::string UsageText() {
    return "Usage: vek_session [--drive DIR]\n"
           "       vek_session --help | --version\n"
           "\n"
           "Records every sample call of the library's event functions from several threads on\n"
           "the library's engine, reads the saved batch files back and checks each saved event\n"
           "against the event its call must save. Exits 0 when every event is saved exactly\n"
           "once and as expected, 1 otherwise, 2 for a wrong command line.\n"
           "\n"
           "  --drive DIR  the folder that stands in for the system drive; the batch files go to\n"
           "               DIR/ProgramData/tolVANE/VekSession, which is emptied first\n"
           "               (default: the build tree's session-drive)\n"
           "  --help       print this text and exit\n"
           "  --version    print the library's version and exit\n";
}

Options ParseOptions(const std::vector<std::string>& arguments, const std::string& defaultDrive) {
    Options options;
    options.drive = defaultDrive;
    const auto wrong = [&options](std::string error) {
        options.task = Options::Task::UsageError;
        options.error = std::move(error);
        return options;
    };
    // The equals sign is part of the prefix, so "--drive=out" gives "out", while "--drives" falls
    // through to the unknown options.
    const std::string driveEquals = "--drive=";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.task = Options::Task::Help;
        } else if (argument == "--version") {
            options.task = Options::Task::Version;
        } else if (argument == "--drive") {
            if (i + 1 == arguments.size()) {
                return wrong("--drive needs a folder");
            }
            // The next argument is taken as it stands, even with a leading dash: "--drive --help"
            // names a folder called "--help".
            options.drive = arguments[++i];
        } else if (argument.compare(0, driveEquals.size(), driveEquals) == 0) {
            options.drive = argument.substr(driveEquals.size());
        } else if (!argument.empty() && argument[0] == '-') {
            return wrong("unknown option " + argument);
        } else {
            return wrong("unexpected argument " + argument + " (a drive folder is given with --drive)");
        }
        // Catches both "--drive=" and an empty argument after --drive before a later one could
        // replace the empty folder.
        if (options.drive.empty()) {
            return wrong("--drive needs a folder");
        }
    }
    return options;
}

} // namespace session
