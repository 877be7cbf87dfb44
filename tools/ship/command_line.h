#pragma once

// The command line both programs share: --config FILE, --once, --help, --version, and for the
// collector --create-stream.

#include "ship_config.h"

#include <string>
#include <vector>

namespace vekship {

struct CommandLine {
    std::string config;
    bool once = false;
    bool help = false;
    bool version = false;
    bool createStream = false;
    // What is wrong with the command line; "" when nothing is.
    std::string error;
};

// Parses the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, Program program);

// The usage text of a program.
const char* UsageOf(Program program);

// Runs a program with its arguments and returns its exit status.
int RunProgram(Program program, int argc, char** argv);

} // namespace vekship
