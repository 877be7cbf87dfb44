// The quota under a calendar clock that was wrong and is corrected while the engine runs: what is
// written after the correction is kept over what was written before it.

#include "AnalyticsSeam.h"
#include "engine_fixture.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace engine_test {
namespace {

constexpr std::int64_t kThirtyDays = std::int64_t{30} * 24 * 3600 * 1000;

// The native clock, its calendar time off by an offset the test sets.
class SetClock final : public analytics_engine::ClockWrapper {
public:
    SetClock() : ClockWrapper(analytics_engine::NativeClock()) {}
    std::int64_t UtcMilliseconds() override { return ClockWrapper::UtcMilliseconds() + offset.load(); }

    std::atomic<std::int64_t> offset{0};
};

class ACorrectedClock : public EngineTest {
protected:
    void SetUp() override {
        Container()->UnInitialize();
        analytics_engine::InstallClock(&clock_);
        EngineTest::SetUp();
    }

    void TearDown() override {
        Container()->UnInitialize();
        analytics_engine::InstallClock(nullptr);
        EngineTest::TearDown();
    }

    // Ten events of 900 bytes and a little more each, in one batch file; returns its size.
    std::uint64_t WriteFile() {
        for (int i = 0; i < 10; ++i) {
            AnalyticsNode event = NumberedEvent(next_++);
            event.append("payload", AnalyticsNode(std::string(900, 'p')));
            Submit(event);
        }
        impl_->Flush();
        std::uint64_t newest = 0;
        for (const fs::path& entry : Entries(folder_)) {
            newest = std::max<std::uint64_t>(newest, entry.extension() == ".jsonl" ? fs::file_size(entry) : 0);
        }
        return newest;
    }

    std::set<std::int64_t> Saved() const {
        const std::vector<std::int64_t> numbers = NumbersIn(Batches());
        return {numbers.begin(), numbers.end()};
    }

    SetClock clock_;
    std::int64_t next_ = 0;
};

// One file with the clock right (events 0-9), one with it 30 days ahead (10-19), then four after
// it is set right again (20-59). The quota holds four files and a half: the fifth file takes out
// the one written ahead, the sixth the one written first; those written after the correction stay.
TEST_F(ACorrectedClock, KeepsWhatWasWrittenAfterItAndRemovesWhatWasWrittenAheadFirst) {
    constexpr std::uint64_t kQuota = 45000;
    SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", std::to_string(kQuota));
    Restart();
    const std::uint64_t size = WriteFile();
    // Four files fit within the quota less its sixteenth, five do not fit the quota.
    ASSERT_LE(4 * (size + 8), kQuota - kQuota / 16);
    ASSERT_GT(5 * size, kQuota);
    clock_.offset = kThirtyDays;
    WriteFile();
    clock_.offset = 0;
    for (int file = 0; file < 3; ++file) {
        WriteFile();
    }
    std::set<std::int64_t> saved = Saved();
    EXPECT_EQ(saved.count(0), 1u) << "the file written before the clock went ahead was removed first";
    EXPECT_EQ(saved.count(10), 0u) << "the file written ahead outlived newer ones";

    WriteFile();
    saved = Saved();
    std::set<std::int64_t> afterCorrection;
    for (std::int64_t n = 20; n < next_; ++n) {
        afterCorrection.insert(n);
    }
    EXPECT_EQ(saved, afterCorrection);
}

} // namespace
} // namespace engine_test
