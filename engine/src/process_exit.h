#pragma once

// Saving what the engine holds when the process ends without UnInitialize.

namespace analytics_engine {

// Called from the DLL's entry point when the process ends (Windows): every other thread is
// gone by then, so nothing may wait for a lock.
void SaveAtProcessEnd();

} // namespace analytics_engine
