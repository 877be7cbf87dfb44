#pragma once

// The recorded session's events come from one recorder per subsystem. Each recorder makes one
// round of its subsystem's calls and counts, per "action", the events it expects to be saved.

#include <map>
#include <string>

namespace session {

using ActionCounts = std::map<std::string, long long>;

// One round of a subsystem's event calls; thread is the calling thread's number, round the
// round's number, so that values vary from call to call.
using Recorder = void (*)(int thread, int round, ActionCounts& expected);

// Adds a recorder to the session; used through SESSION_RECORDER at namespace scope.
bool RegisterRecorder(const char* name, Recorder recorder);

// Every registered recorder, in name order.
const std::map<std::string, Recorder>& Recorders();

} // namespace session

#define SESSION_RECORDER(name, function) \
    static const bool session_recorder_registered_##function = ::session::RegisterRecorder(name, &function)
