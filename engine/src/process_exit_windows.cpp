#include "process_exit.h"
#include "writer.h"

#include <windows.h>

#include <atomic>

namespace analytics_engine {

namespace {

std::atomic<Writer*> g_writer{nullptr};
const char g_anchor = 0;

} // namespace

void KeepAtProcessExit(Writer& writer) {
    g_writer.store(&writer);
    // Pinned: unloading the DLL while its writer runs would pull the code from under the thread.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&g_anchor), &module);
}

void SaveAtProcessEnd() {
    if (Writer* writer = g_writer.load()) {
        writer->SaveWithoutThreads();
    }
}

// Windows has no small limit on handles: nothing is kept.
void ReleaseExitDescriptors() {}

} // namespace analytics_engine
