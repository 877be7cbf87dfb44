// A start's look at the folder goes by what a file holds when it is opened, not by what the
// listing before said of it: another process may have been filling the file then.

#include "seam_fixture.h"

namespace engine_test {
namespace {

// The native file system, its listings showing every batch file empty, as a listing taken
// while each was still being filled.
class ListedEmpty final : public analytics_engine::FileSystemWrapper {
public:
    ListedEmpty() : FileSystemWrapper(analytics_engine::NativeFileSystem()) {}

    int List(const fs::path& folder, std::vector<analytics_engine::FolderEntry>& entries) override {
        const int error = FileSystemWrapper::List(folder, entries);
        for (analytics_engine::FolderEntry& entry : entries) {
            if (entry.name.extension() == ".jsonl") {
                entry.size = 0;
            }
        }
        return error;
    }
};

class AStaleListing : public EngineTest {
protected:
    void TearDown() override {
        Container()->UnInitialize();
        analytics_engine::InstallFileSystem(nullptr);
        EngineTest::TearDown();
    }

    ListedEmpty files_;
};

// A batch file whose data came after the listing is kept whole; one that is empty when opened
// is what a power cut left, and goes.
TEST_F(AStaleListing, KeepsAFileFilledSinceAndRemovesAnEmptyOne) {
    for (std::int64_t i = 0; i < 3; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    const std::vector<fs::path> written = Entries(folder_);
    ASSERT_EQ(written.size(), 1u);
    const fs::path whole = written[0];
    const std::string content = ReadBytes(whole);
    const fs::path empty = folder_ / "20200101T000000000Z-4242-0000000001.jsonl";
    std::ofstream(empty, std::ios::binary).close();

    Container()->UnInitialize();
    analytics_engine::InstallFileSystem(&files_);
    Restart();
    impl_->Flush();

    EXPECT_EQ(Entries(folder_), std::vector<fs::path>{whole});
    EXPECT_EQ(ReadBytes(whole), content);
}

} // namespace
} // namespace engine_test
