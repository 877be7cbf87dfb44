#pragma once

// Starting the writer's thread (platform code: writer_thread_posix.cpp, writer_thread_windows.cpp).

#include <functional>
#include <thread>

namespace analytics_engine {

// Starts a thread running body, named for the system's tools where it can be; throws
// std::system_error (or std::bad_alloc) when it cannot start.
std::thread StartWriterThread(std::function<void()> body);

} // namespace analytics_engine
