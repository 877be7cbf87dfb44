/*
 * Gives a test a folder_ that SetUp empties and creates and TearDown deletes; Write and Read take
 * names relative to it. Batch builds the text of a batch, and WithoutLastLine cuts such a text one
 * line short. folder_ is empty until SetUp has run, so a derived fixture with a SetUp of its own
 * has to call this one first.
 */
#pragma once

// A folder of its own for each test, removed afterwards, with helpers to write files in it.

#include "vektools/saved_batch.h"
#include "vektools/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vekshiptest {

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            // Names of parameterised tests hold slashes, as in Cases/DamagedState; left in, they
            // would nest folders, and TearDown would remove just the innermost.
            c = c == '/' ? '-' : c;
        }
        folder_ =
            std::filesystem::temp_directory_path() / ("vek-ship-" + name + "-" + std::to_string(vektools::ProcessId()));
        // An earlier process with the same id may have left files here.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path Write(const std::filesystem::path& name, const std::string& bytes) const {
        const std::filesystem::path path = folder_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string Read(const std::filesystem::path& name) const { return vektools::ReadFileBytes(folder_ / name); }

    std::filesystem::path folder_;
};

// A batch as the engine writes it: the header, counting `events`, and that many event lines.
inline std::string Batch(const std::string& batchId, int events) {
    std::string text = "{\"appInfo\":{\"info1\":\"a\",\"info2\":\"b\",\"info3\":\"c\"},";
    if (!batchId.empty()) {
        text += "\"batchId\":\"" + batchId + "\",";
    }
    text += "\"dropped\":0,\"removed\":0,\"events\":" + std::to_string(events) + "}\n";
    // Event i stands on line i + 1, after the header, so a batch of 4 events has five lines.
    for (int i = 1; i <= events; ++i) {
        text += "{\"action\":\"Click\",\"timestamp\":" + std::to_string(1000 + i) + ",\"tags\":{\"n\":\"" +
                std::to_string(i) + "\"}}\n";
    }
    return text;
}

// text without its last line.
inline std::string WithoutLastLine(const std::string& text) {
    // The search starts before the closing newline: in "a\nb\n" it begins at index 2, finds the
    // newline at 1 and keeps "a\n". A single line gives an empty text.
    const std::size_t end = text.rfind('\n', text.size() - 2);
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace vekshiptest
