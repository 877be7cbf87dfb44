#pragma once

// The recorded session's command line.

#include <string>
#include <vector>

namespace session {

struct Options {
    enum class Task { Record, Help, Version, UsageError };
    Task task = Task::Record;
    // The folder that stands in for the system drive; the save folder is made below it.
    std::string drive;
    // Why the command line is wrong, for UsageError.
    std::string error;
};

// The usage text, ending in a line end.
std::string UsageText();

// Reads the arguments after the program name. Only the options of UsageText() are taken;
// anything else is a usage error, never a folder.
Options ParseOptions(const std::vector<std::string>& arguments, const std::string& defaultDrive);

} // namespace session
