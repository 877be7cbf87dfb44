// Loads the library (and through it the engine) late, in a process whose static TLS surplus
// other libraries have already taken, then records events through it: both must load and save.
//
//   engine_late_load_probe <save folder> <library> <engine> <filler library>...
//
// The fillers are tried from the largest to the smallest, each taking what it can of the
// surplus; the last two have the smallest size, so that the last one failing to load shows
// the surplus taken. Exits with 77 (ctest: skipped) when even the last one loads.

#include "VekAnalytics/VekAnalytics.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr int kSkipped = 77;

template <class Function>
Function* Find(void* library, const char* name) {
    return reinterpret_cast<Function*>(dlsym(library, name));
}

// How many regular files lie under folder, at any depth.
int CountFiles(const std::filesystem::path& folder) {
    int files = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        files += it->is_regular_file() ? 1 : 0;
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: engine_late_load_probe <save folder> <library> <engine> <filler>...\n");
        return 2;
    }
    const std::filesystem::path drive = argv[1];
    std::error_code error;
    std::filesystem::remove_all(drive, error);
    std::filesystem::create_directories(drive);
    setenv("SYSTEMDRIVE", drive.c_str(), 1);

    int loaded = 0;
    bool lastLoaded = false;
    for (int i = 4; i < argc; ++i) {
        lastLoaded = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) != nullptr;
        loaded += lastLoaded ? 1 : 0;
    }
    if (loaded == 0) {
        std::fprintf(stderr, "engine_late_load_probe: no filler loaded\n");
        return 1;
    }
    if (lastLoaded) {
        // Every filler found room (ThreadSanitizer's runtime gives late libraries static TLS
        // of its own): the process this test needs cannot be made here.
        std::fprintf(stderr, "engine_late_load_probe: skipped, the static TLS surplus has room for all %d fillers\n",
                     loaded);
        return kSkipped;
    }

    // The engine first, then the library, as a client that loads its plug-ins late would.
    for (const char* path : {argv[3], argv[2]}) {
        if (dlopen(path, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
            std::fprintf(stderr, "engine_late_load_probe: %s\n", dlerror());
            return 1;
        }
    }
    void* library = dlopen(argv[2], RTLD_NOW | RTLD_NOLOAD);
    using ButtonAction = void(const std::string&);
    const auto initialize = Find<void()>(library, "_ZN12VekAnalytics10InitializeEv");
    const auto enable = Find<void(bool)>(library, "_ZN12VekAnalytics19SetAnalyticsEnabledEb");
    const auto buttonAction =
        Find<ButtonAction>(library,
                           "_ZN12VekAnalytics12ButtonActionERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
    const auto uninitialize = Find<void()>(library, "_ZN12VekAnalytics12UnInitializeEv");
    if (initialize == nullptr || enable == nullptr || buttonAction == nullptr || uninitialize == nullptr) {
        std::fprintf(stderr, "engine_late_load_probe: the library's functions are not exported\n");
        return 1;
    }
    initialize();
    enable(true);
    for (int i = 0; i < 1000; ++i) {
        buttonAction("late-" + std::to_string(i));
    }
    uninitialize();
    if (CountFiles(drive) == 0) {
        std::fprintf(stderr, "engine_late_load_probe: nothing saved under %s\n", drive.c_str());
        return 1;
    }
    return 0;
}
