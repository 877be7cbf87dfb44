// Loads the engine at run time, starts it (its writer running), unloads it without
// UnInitialize and keeps going while the writer would wake several times: the process must go
// on and end with status 0.
//
//   engine_unload_probe <engine library>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct Container;
using GetInstance = Container* (*)();
using Member = void (*)(Container*);
using AnyFunction = void (*)();

#if defined(_WIN32)
using Library = HMODULE;
Library Open(const char* path) { return LoadLibraryA(path); }
AnyFunction Find(Library library, const char* name) {
    return reinterpret_cast<AnyFunction>(GetProcAddress(library, name));
}
bool Close(Library library) { return FreeLibrary(library) != 0; }
void SetShortDelay() { _putenv_s("VEKANALYTICS_MAX_DELAY_MS", "20"); }
#else
using Library = void*;
Library Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
AnyFunction Find(Library library, const char* name) { return reinterpret_cast<AnyFunction>(dlsym(library, name)); }
bool Close(Library library) { return dlclose(library) == 0; }
void SetShortDelay() { setenv("VEKANALYTICS_MAX_DELAY_MS", "20", 1); }
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: engine_unload_probe <engine library>\n");
        return 2;
    }
    // The writer looks at the held events every 8 ms.
    SetShortDelay();
    const Library library = Open(argv[1]);
    if (library == nullptr) {
        std::fprintf(stderr, "engine_unload_probe: cannot load %s\n", argv[1]);
        return 1;
    }
    // AnalyticsContainer::GetInstance() and AnalyticsContainer::Initialize(), by their exported names.
    const auto getInstance = reinterpret_cast<GetInstance>(Find(library, "_ZN18AnalyticsContainer11GetInstanceEv"));
    const auto initialize = reinterpret_cast<Member>(Find(library, "_ZN18AnalyticsContainer10InitializeEv"));
    if (getInstance == nullptr || initialize == nullptr) {
        std::fprintf(stderr, "engine_unload_probe: the engine's functions are not exported\n");
        return 1;
    }
    initialize(getInstance());
    if (!Close(library)) {
        std::fprintf(stderr, "engine_unload_probe: cannot unload the engine\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
