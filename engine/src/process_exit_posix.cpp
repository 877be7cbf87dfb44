#include "process_exit.h"
#include "writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace analytics_engine {

namespace {

std::atomic<Writer*> g_writer{nullptr};
// A descriptor of /dev/null kept from the writer's start to the exit's count file.
std::atomic<int> g_exitDescriptor{-1};

// Runs among the exit handlers, with the writer still running: a flush bounded in time.
void SaveOnExit() {
    if (Writer* writer = g_writer.load()) {
        writer->SaveAtExit();
    }
}

} // namespace

void KeepAtProcessExit(Writer& writer) {
    g_writer.store(&writer);
    if (g_exitDescriptor.load() < 0) {
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        int none = -1;
        if (descriptor >= 0 && !g_exitDescriptor.compare_exchange_strong(none, descriptor)) {
            ::close(descriptor);
        }
    }
    // The library is linked with -z nodelete, so the handler and the writer's code stay mapped
    // until the process ends.
    static const bool registered = std::atexit(&SaveOnExit) == 0;
    (void)registered;
}

void SaveAtProcessEnd() {}

void ReleaseExitDescriptor() {
    const int descriptor = g_exitDescriptor.exchange(-1);
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

} // namespace analytics_engine
