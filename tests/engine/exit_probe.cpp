// A process that records events and ends without UnInitialize, and its checker.
//
//   engine_exit_probe write <folder> <return|exit|full|nofd|full_nofd>
//     records kFlushed events and flushes, then records kHeld more (held, not yet handed over)
//     and ends: by returning from main, by exit(), by returning while no batch file fits (full:
//     a file size limit), so that the events can only be counted, or by returning with every
//     descriptor the process may have open (nofd), or both (full_nofd);
//   engine_exit_probe check <folder> <return|exit|full|nofd|full_nofd>
//     checks the folder: every event saved exactly once and nothing half-written; for full and
//     full_nofd, that the next process's first batch reports the held events as dropped and
//     removes the count.

#include "Analytics/Analytics.h"
#include "support/save_path.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFlushed = 1000;
constexpr std::int64_t kHeld = 10;

AnalyticsImpl* Start(const std::string& folder) {
    AnalyticsContainer::GetInstance()->Initialize();
    AnalyticsImpl* impl = AnalyticsContainer::GetInstance()->GetImpl();
    impl->SetAnalyticsSavePath(vektest::SavePath(folder));
    return impl;
}

void Record(AnalyticsImpl* impl, std::int64_t from, std::int64_t to) {
    for (std::int64_t n = from; n < to; ++n) {
        AnalyticsNode event;
        event.append("n", AnalyticsNode(n));
        std::lock_guard<std::mutex> lock(*impl->dataMutex);
        AnalyticsNode* held = impl->GetUserDataNode();
        held->append(event);
        if (held->size() >= 300) {
            impl->SendDataInternal();
        }
    }
}

int Write(const std::string& folder, const std::string& how) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    AnalyticsImpl* impl = Start(folder);
    Record(impl, 0, kFlushed);
    impl->Flush();
    Record(impl, kFlushed, kFlushed + kHeld);
#if !defined(_WIN32)
    if (how == "full" || how == "full_nofd") {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, nullptr);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (how == "nofd" || how == "full_nofd") {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        setrlimit(RLIMIT_NOFILE, &limit);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
    }
#endif
    if (how == "exit") {
        std::exit(0);
    }
    return 0;
}

struct Saved {
    std::vector<std::int64_t> numbers;
    std::vector<nlohmann::json> headers;
    std::vector<std::string> others;
};

Saved Read(const std::string& folder) {
    Saved saved;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".jsonl") {
            files.push_back(entry.path());
        } else {
            saved.others.push_back(entry.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        bool header = true;
        while (std::getline(in, line)) {
            const nlohmann::json value = nlohmann::json::parse(line);
            if (header) {
                saved.headers.push_back(value);
                header = false;
            } else {
                saved.numbers.push_back(value.at("n").get<std::int64_t>());
            }
        }
    }
    return saved;
}

int Fail(const std::string& why) {
    std::cerr << "engine_exit_probe: " << why << "\n";
    return 1;
}

int Check(const std::string& folder, const std::string& how) {
    const Saved saved = Read(folder);
    const bool counted = how == "full" || how == "full_nofd";
    const std::int64_t expected = counted ? kFlushed : kFlushed + kHeld;
    std::vector<std::int64_t> all;
    for (std::int64_t n = 0; n < expected; ++n) {
        all.push_back(n);
    }
    if (saved.numbers != all) {
        return Fail("saved " + std::to_string(saved.numbers.size()) + " events, expected 0.." +
                    std::to_string(expected - 1) + " once each");
    }
    if (!counted) {
        return saved.others.empty() ? 0 : Fail("left behind: " + saved.others.front());
    }
    if (saved.others.size() != 1 || fs::path(saved.others.front()).extension() != ".count") {
        return Fail("expected one count file");
    }
    AnalyticsImpl* impl = Start(folder);
    Record(impl, 0, 1);
    AnalyticsContainer::GetInstance()->UnInitialize();
    const Saved next = Read(folder);
    if (!next.others.empty()) {
        return Fail("the count file is still there: " + next.others.front());
    }
    const std::int64_t reported = next.headers.back().at("dropped").get<std::int64_t>();
    return reported == kHeld ? 0 : Fail("the next batch reports " + std::to_string(reported) + " dropped");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return Fail("usage: engine_exit_probe write|check <folder> <return|exit|full>");
    }
    const std::string mode = argv[1];
    return mode == "write" ? Write(argv[2], argv[3]) : Check(argv[2], argv[3]);
}
