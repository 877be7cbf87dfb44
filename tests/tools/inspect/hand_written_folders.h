#pragma once

// What the inspector's tests share: batch files written by hand, and a fresh folder per test in
// which the program can be run.

#include "vektools/system.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace inspect_test {

namespace fs = std::filesystem;

// A batch id of its own for every header written.
inline std::string NextBatchId() {
    static unsigned counter = 0;
    const std::string digits = std::to_string(++counter);
    return std::string(32 - digits.size(), '0') + digits;
}

inline std::string Header(std::size_t events, std::uint64_t dropped = 0, std::uint64_t removed = 0) {
    return R"({"appInfo":{"info1":"client","info2":"7.1","info3":"x64"},"batchId":")" + NextBatchId() +
           R"(","dropped":)" + std::to_string(dropped) + R"(,"removed":)" + std::to_string(removed) + R"(,"events":)" +
           std::to_string(events) + "}";
}

inline std::string Batch(const std::vector<std::string>& events, std::uint64_t dropped = 0, std::uint64_t removed = 0) {
    std::string text = Header(events.size(), dropped, removed) + "\n";
    for (const std::string& event : events) {
        text += event + "\n";
    }
    return text;
}

// A fresh folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() / ("vek-inspect-" + std::string(info->test_suite_name()) + "-" +
                                               info->name() + "-" + std::to_string(vektools::ProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    void Write(const std::string& name, const std::string& content) {
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }

    // Runs the program; returns its exit status and fills its output.
    int Run(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr) {
        const fs::path outFile = folder_.string() + ".out";
        const fs::path errFile = folder_.string() + ".err";
        std::string command = std::string("\"") + VEK_INSPECT_PROGRAM + "\" " + arguments + " >\"" + outFile.string() +
                              "\" 2>\"" + errFile.string() + "\"";
#if defined(_WIN32)
        // cmd.exe takes off the first and the last quote of a command line that has more than two.
        command = "\"" + command + "\"";
#endif
        const int status = std::system(command.c_str());
        // Text mode: line ends as written on Windows (CR LF) read as "\n".
        const auto slurp = [](const fs::path& path) {
            std::ostringstream text;
            text << std::ifstream(path).rdbuf();
            return text.str();
        };
        if (out != nullptr) {
            *out = slurp(outFile);
        }
        if (err != nullptr) {
            *err = slurp(errFile);
        }
        fs::remove(outFile);
        fs::remove(errFile);
#if defined(_WIN32)
        // std::system returns the program's exit code itself.
        return status;
#else
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }

    std::string Quoted() const { return "\"" + folder_.string() + "\""; }

    fs::path folder_;
};

} // namespace inspect_test
