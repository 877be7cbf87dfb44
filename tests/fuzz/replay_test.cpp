// Replays every input kept in a fuzz target's corpus folder (the seeds, and every input that
// once failed) through the target's own check, as an ordinary test.

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

struct CorpusInput {
    std::string name;
    std::filesystem::path path;
};

void PrintTo(const CorpusInput& input, std::ostream* os) { *os << input.name; }

// The target's name and the file's, with letters, digits and '_' only (as test names allow).
std::string CaseNameOf(const std::filesystem::path& file) {
    std::string name = std::string(VEK_FUZZ_TARGET) + "_" + file.filename().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

std::vector<CorpusInput> CorpusInputs() {
    std::vector<CorpusInput> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(VEK_FUZZ_CORPUS, error)) {
        if (entry.is_regular_file()) {
            inputs.push_back({CaseNameOf(entry.path()), entry.path()});
        }
    }
    std::sort(inputs.begin(), inputs.end(), [](const CorpusInput& a, const CorpusInput& b) { return a.name < b.name; });
    return inputs;
}

class Corpus : public ::testing::TestWithParam<CorpusInput> {};

TEST_P(Corpus, PassesTheTargetsCheck) {
    std::ifstream in(GetParam().path, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().path.string();
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_NO_THROW(EXPECT_EQ(LLVMFuzzerTestOneInput(data, bytes.size()), 0));
}

INSTANTIATE_TEST_SUITE_P(Kept, Corpus, ::testing::ValuesIn(CorpusInputs()), vektest::CaseName());

} // namespace
