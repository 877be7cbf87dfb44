#pragma once

// Saving what the engine holds when the process ends without UnInitialize.

namespace analytics_engine {

// Called from the DLL's entry point when the process ends (Windows): every other thread is
// gone by then, so nothing may wait for a lock.
void SaveAtProcessEnd();

// Gives up the descriptors kept since the writer started (POSIX; nothing on Windows), so that
// a process that has run out of them can still write its last batch file, or its count file,
// at a normal exit.
void ReleaseExitDescriptors();

} // namespace analytics_engine
