#pragma once

// Saving what the engine holds when the process ends without UnInitialize.

namespace analytics_engine {

// Called from the DLL's entry point when the process ends (Windows): every other thread is
// gone by then, so nothing may wait for a lock.
void SaveAtProcessEnd();

// Gives up the descriptor kept since the writer started (POSIX; nothing on Windows), so that
// a process that has run out of descriptors can still write its count file at exit.
void ReleaseExitDescriptor();

} // namespace analytics_engine
