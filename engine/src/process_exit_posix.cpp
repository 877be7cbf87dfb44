#include "process_exit.h"
#include "writer.h"

#include <atomic>
#include <cstdlib>

namespace analytics_engine {

namespace {

std::atomic<Writer*> g_writer{nullptr};

// Runs among the exit handlers, with the writer still running: a flush bounded in time.
void SaveOnExit() {
    if (Writer* writer = g_writer.load()) {
        writer->SaveAtExit();
    }
}

} // namespace

void KeepAtProcessExit(Writer& writer) {
    g_writer.store(&writer);
    // The library is linked with -z nodelete, so the handler and the writer's code stay mapped
    // until the process ends.
    static const bool registered = std::atexit(&SaveOnExit) == 0;
    (void)registered;
}

void SaveAtProcessEnd() {}

} // namespace analytics_engine
