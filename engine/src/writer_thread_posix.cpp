#include "writer_thread.h"

#include "seam_points.h"

#include <pthread.h>

#include <utility>

namespace analytics_engine {

std::thread StartWriterThread(std::function<void()> body) {
    CheckThreadStart();
    return std::thread([body = std::move(body)] {
#if defined(__linux__)
        // Its name finds it in /proc and in a debugger.
        pthread_setname_np(pthread_self(), "vekanalytics");
#endif
        body();
    });
}

} // namespace analytics_engine
