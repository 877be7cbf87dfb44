#include "process_exit.h"
#include "writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace analytics_engine {

namespace {

std::atomic<Writer*> g_writer{nullptr};
// Descriptors of /dev/null kept from the writer's start for the work of a normal exit, done one
// step at a time: the last batch file, the end of the writer's thread, the count file. Two, as
// a thread's end under UBSan opens a pipe to check its objects' types: without one free, it
// reports them as having an invalid vptr.
constexpr int kExitDescriptors = 2;
std::atomic<int> g_exitDescriptors[kExitDescriptors] = {{-1}, {-1}};

// Runs among the exit handlers, with the writer still running: a flush bounded in time.
void SaveOnExit() {
    if (Writer* writer = g_writer.load()) {
        writer->SaveAtExit();
    }
}

} // namespace

void KeepAtProcessExit(Writer& writer) {
    g_writer.store(&writer);
    for (std::atomic<int>& kept : g_exitDescriptors) {
        if (kept.load() >= 0) {
            continue;
        }
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        int none = -1;
        if (descriptor >= 0 && !kept.compare_exchange_strong(none, descriptor)) {
            ::close(descriptor);
        }
    }
    // The library is linked with -z nodelete, so the handler and the writer's code stay mapped
    // until the process ends.
    static const bool registered = std::atexit(&SaveOnExit) == 0;
    (void)registered;
}

void SaveAtProcessEnd() {}

void ReleaseExitDescriptors() {
    for (std::atomic<int>& kept : g_exitDescriptors) {
        const int descriptor = kept.exchange(-1);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
}

} // namespace analytics_engine
