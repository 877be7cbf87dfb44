// vekanalytics-ship: relays a save folder's batch files to a NATS JetStream stream.

#include "command_line.h"

int main(int argc, char** argv) { return vekship::RunProgram(vekship::Program::Ship, argc, argv); }
