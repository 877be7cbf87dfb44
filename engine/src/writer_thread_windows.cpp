/*
 * Runs the given body directly on a new, unnamed std::thread.
 */
#include "writer_thread.h"

#include "seam_points.h"

#include <utility>

namespace analytics_engine {

std::thread StartWriterThread(std::function<void()> body) {
    // Comes first, so a throw here leaves no thread to join.
    CheckThreadStart();
    return std::thread(std::move(body));
}

} // namespace analytics_engine
