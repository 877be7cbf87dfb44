// vekanalytics-collect: rebuilds the fleet's batch files from a NATS JetStream stream.

#include "command_line.h"

int main(int argc, char** argv) { return vekship::RunProgram(vekship::Program::Collect, argc, argv); }
