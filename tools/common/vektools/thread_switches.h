#pragma once

// The context switches of this process's threads, as Linux counts them
// (/proc/self/task/<tid>/status): how often each thread woke, for the tests and benchmarks of an
// engine that must sleep while idle. Elsewhere there is no such folder and no thread is found.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace vektools {

struct ThreadSwitches {
    long id = 0;      // the thread's id (the process's id for its first thread)
    std::string name; // its name (comm)
    long long switches = 0;
};

// Each thread of this process with its context switches so far, voluntary and not. A thread
// that ends while it is read is left out: it has no status left to read.
inline std::vector<ThreadSwitches> ProcessThreadSwitches() {
    std::vector<ThreadSwitches> threads;
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error)) {
        ThreadSwitches thread;
        thread.id = std::stol(task->path().filename().string());
        std::ifstream comm(task->path() / "comm");
        std::getline(comm, thread.name);
        std::ifstream status(task->path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            std::istringstream fields(line);
            std::string key;
            long long value = 0;
            if (fields >> key >> value && (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:")) {
                thread.switches += value;
            }
        }
        if (status.eof()) {
            threads.push_back(thread);
        }
    }
    return threads;
}

} // namespace vektools
