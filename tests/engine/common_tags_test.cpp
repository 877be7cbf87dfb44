// The common tags, read by every event and set now and then.

#include "engine_fixture.h"

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {
namespace {

// Copies of the common tags taken on several threads while another thread changes them: every
// copy is one whole map that was set (each entry from the same change), never a mix or freed
// memory (ASan, TSan), and a copy taken after the last change holds that change.
TEST_F(EngineTest, CommonTagsAreCopiedWholeWhileTheyChange) {
    constexpr int kReaders = 4;
    constexpr int kChanges = 2000;
    const auto tagsOfChange = [](int change) {
        const std::string text = std::to_string(change);
        // A value too long for a string's own room, so that a freed copy would show.
        return std::map<std::string, std::string>{{"a", text}, {"b", text + std::string(40, 'b')}, {"c", text}};
    };
    impl_->SetCommonTags(tagsOfChange(0));
    std::atomic<bool> changing{true};
    std::vector<std::size_t> mixed(kReaders, 0);
    std::vector<std::size_t> copies(kReaders, 0);
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([this, r, &changing, &mixed, &copies, &tagsOfChange] {
            const auto index = static_cast<std::size_t>(r);
            while (changing.load()) {
                const std::map<std::string, std::string> copy = impl_->GetCommonTags();
                ++copies[index];
                const auto a = copy.find("a");
                if (a == copy.end() || copy != tagsOfChange(std::atoi(a->second.c_str()))) {
                    ++mixed[index];
                }
            }
        });
    }
    threads.emplace_back([this, &changing, &tagsOfChange] {
        for (int change = 1; change <= kChanges; ++change) {
            impl_->SetCommonTags(tagsOfChange(change));
        }
        changing = false;
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_EQ(mixed[static_cast<std::size_t>(r)], 0u) << "reader " << r;
        EXPECT_GT(copies[static_cast<std::size_t>(r)], 0u) << "reader " << r;
    }
    EXPECT_EQ(impl_->GetCommonTags(), tagsOfChange(kChanges));
}

} // namespace
} // namespace engine_test
