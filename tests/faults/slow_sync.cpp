// Preloaded into a recording process (LD_PRELOAD): every fsync and fdatasync takes
// VEK_SLOW_SYNC_MS longer, so that a kill often lands while a batch file is being written.

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

namespace {

using SyncFunction = int (*)(int);

void Delay() {
    static const long milliseconds = [] {
        const char* text = std::getenv("VEK_SLOW_SYNC_MS");
        return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
    }();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SyncFunction Next(const char* name) { return reinterpret_cast<SyncFunction>(::dlsym(RTLD_NEXT, name)); }

} // namespace

extern "C" int fsync(int fd) {
    static const SyncFunction next = Next("fsync");
    Delay();
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    static const SyncFunction next = Next("fdatasync");
    Delay();
    return next(fd);
}
