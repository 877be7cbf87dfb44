#include "process_exit.h"

#include <windows.h>

// The engine starts no work per thread, so it needs no thread notifications. At process end
// (reserved not null) the writer thread is already gone: what is held is written here.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        analytics_engine::SaveAtProcessEnd();
    }
    return TRUE;
}
