#include "session_events.h"

namespace session {

namespace {
// Filled while the recorders' files are initialised, before main.
std::map<std::string, Recorder>& Registry() {
    static std::map<std::string, Recorder> registry;
    return registry;
}
} // namespace

bool RegisterRecorder(const char* name, Recorder recorder) { return Registry().emplace(name, recorder).second; }

const std::map<std::string, Recorder>& Recorders() { return Registry(); }

} // namespace session
