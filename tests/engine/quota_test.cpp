// The quota in one process: the save folder's batch files stay within it, oldest removed first,
// the newest kept whatever the quota, and every event removed counted once; and under a calendar
// clock that was wrong and is corrected while the engine runs, what is written after the
// correction is kept over what was written before it.

#include "seam_fixture.h"
#include "support/case_name.h"
#include "vekshared/utc_date.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <ostream>
#include <set>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace engine_test {
namespace {

// The counts the count files in folder carry in their names.
std::pair<std::uint64_t, std::uint64_t> CountFileTotals(const fs::path& folder) {
    std::uint64_t dropped = 0;
    std::uint64_t removed = 0;
    for (const fs::path& entry : Entries(folder)) {
        const std::string name = entry.filename().string();
        if (entry.extension() != ".count") {
            continue;
        }
        const std::size_t at = name.find("-dropped-");
        const std::size_t removedAt = name.find("-removed-");
        EXPECT_NE(at, std::string::npos) << name;
        EXPECT_NE(removedAt, std::string::npos) << name;
        if (at != std::string::npos && removedAt != std::string::npos) {
            dropped += std::stoull(name.substr(at + 9));
            removed += std::stoull(name.substr(removedAt + 9));
        }
    }
    return {dropped, removed};
}

AnalyticsNode EventWithPayload(std::int64_t number, std::size_t payload) {
    AnalyticsNode event;
    event.append("action", AnalyticsNode(std::string("test")));
    event.append("n", AnalyticsNode(number));
    event.append("payload", AnalyticsNode(std::string(payload, 'p')));
    return event;
}

class SaveFolderWithASmallQuota : public EngineTest {
protected:
    // Recorded and flushed in rounds; returns how many events were recorded.
    std::int64_t RecordRounds(int rounds, int perRound, std::size_t payload) {
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < perRound; ++i) {
                Submit(EventWithPayload(next_++, payload));
            }
            impl_->Flush();
        }
        return next_;
    }

    // Stops the engine and checks that every event recorded is saved once or counted removed.
    void ExpectEveryEventAccountedFor() {
        Container()->UnInitialize();
        const std::vector<Batch> left = BatchFilesIn(folder_);
        const std::vector<std::int64_t> saved = NumbersIn(left);
        EXPECT_EQ(std::set<std::int64_t>(saved.begin(), saved.end()).size(), saved.size()) << "an event saved twice";
        const auto [countedDropped, countedRemoved] = CountFileTotals(folder_);
        EXPECT_EQ(SumOf(left, "dropped") + countedDropped, 0u);
        EXPECT_EQ(saved.size() + SumOf(left, "removed") + countedRemoved, static_cast<std::uint64_t>(next_));
        // The newest are kept: what is left is the last events recorded, in order.
        EXPECT_EQ(saved, Range(next_ - static_cast<std::int64_t>(saved.size()), next_));
        ASSERT_FALSE(saved.empty());
        ReportWhatIsLeft();
    }

    // The counts left to report go out in a batch of their own, out of the next test's way, with
    // no quota that would remove more.
    void ReportWhatIsLeft() {
        Container()->UnInitialize();
        vektools::SetVariable("VEKANALYTICS_QUOTA_BYTES", std::nullopt);
        Container()->Initialize();
        Submit(NumberedEvent(next_));
        impl_->Flush();
    }

    std::int64_t next_ = 0;
};

// The folder's batch files stay within the quota, oldest removed first, and every event removed
// is reported: in a later batch's "removed", or in the count file a stop leaves.
TEST_F(SaveFolderWithASmallQuota, StaysWithinItAndReportsWhatItRemoved) {
    constexpr std::uint64_t kQuota = 30000;
    SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", std::to_string(kQuota));
    Restart();
    for (int round = 0; round < 60; ++round) {
        RecordRounds(1, 20, 0);
        std::uint64_t folderBytes = 0;
        for (const fs::path& entry : Entries(folder_)) {
            folderBytes += entry.extension() == ".jsonl" ? fs::file_size(entry) : 0;
        }
        EXPECT_LE(folderBytes, kQuota) << "round " << round;
    }
    ExpectEveryEventAccountedFor();
}

#if !defined(_WIN32)
// A batch file locked elsewhere (a shipper sending its lines holds its lock until it removes it)
// is passed over: the files after it in write order go in its place, and it goes once it is free.
TEST_F(SaveFolderWithASmallQuota, PassesOverALockedFileAndRemovesItOnceFree) {
    constexpr std::uint64_t kQuota = 30000;
    SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", std::to_string(kQuota));
    Restart();
    RecordRounds(1, 20, 0);
    const std::vector<fs::path> written = Entries(folder_);
    ASSERT_EQ(written.size(), 1u);
    const int shipper = ::open(written[0].c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(shipper, LOCK_EX | LOCK_NB), 0);
    RecordRounds(40, 20, 0);
    std::set<std::int64_t> saved;
    for (const std::int64_t n : NumbersIn(BatchFilesIn(folder_))) {
        saved.insert(n);
    }
    EXPECT_EQ(saved.count(0), 1u) << "the locked file was removed";
    EXPECT_EQ(saved.count(20), 0u) << "the file after the locked one was kept";
    ::close(shipper);
    RecordRounds(1, 20, 0);
    EXPECT_FALSE(fs::exists(written[0]));
    ExpectEveryEventAccountedFor();
}
#endif

struct SmallQuotaCase {
    const char* name;
    std::uint64_t quota;
    int perRound;
    std::size_t payload;
};

void PrintTo(const SmallQuotaCase& c, std::ostream* out) { *out << c.name; }

const SmallQuotaCase kSmallQuotas[] = {
    // Every file larger than the quota: each write removes the one before, with what it reported.
    {"files_larger_than_the_quota", 200000, 300, 1000},
    // 3,000 events merged into few large files.
    {"three_thousand_events_in_large_files", 200000, 3000, 400},
    {"a_quota_of_one_byte", 1, 100, 10},
};

class QuotaBelowABatchFile : public SaveFolderWithASmallQuota, public ::testing::WithParamInterface<SmallQuotaCase> {};

TEST_P(QuotaBelowABatchFile, KeepsTheNewestFileAndCountsEveryRemovedEvent) {
    const SmallQuotaCase& c = GetParam();
    SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", std::to_string(c.quota));
    Restart();
    RecordRounds(c.perRound == 3000 ? 1 : 10, c.perRound, c.payload);
    RecordRounds(2, 300, c.payload);
    ExpectEveryEventAccountedFor();
}

INSTANTIATE_TEST_SUITE_P(Quotas, QuotaBelowABatchFile, ::testing::ValuesIn(kSmallQuotas), vektest::CaseName());

// Another writer's file, newer than this writer's newest in write order, is left to that writer,
// however far over the quota: two writers removing at once never take each other's newest, and
// the folder keeps the newest events. An older file of that writer goes as ever.
TEST_F(SaveFolderWithASmallQuota, LeavesAnotherWritersNewerFileToIt) {
    SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", "1");
    Restart();
    const std::string header =
        R"({"format":2,"engine":"1.0.0","appInfo":{"info1":"","info2":"","info3":""},"batchId":")";
    // Put in place whole, by a rename, as writers do: the writer's start-up look, which may come
    // meanwhile, takes a batch file it finds empty for one a power cut left.
    const auto place = [&](const std::string& time, const char* id) {
        const fs::path file = folder_ / (time + "-4242-0000000001.jsonl");
        const fs::path filling = fs::path(file.string() + ".filling");
        std::ofstream(filling, std::ios::binary) << header << id << R"(","dropped":0,"removed":0,"events":1})"
                                                 << "\n{\"action\":\"test\",\"n\":1000}\n";
        fs::rename(filling, file);
        return file;
    };
    const fs::path older = place("20200101T000000000Z", "000000000000000000000000000000a1");
    // Five minutes ahead of this writer's clock: newer than its next file, not a clock set wrong.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const fs::path newer = place(vekshared::UtcText(now + 5 * 60 * 1000, vekshared::UtcStyle::kCompact),
                                 "000000000000000000000000000000a2");
    RecordRounds(2, 10, 0);

    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_EQ(BatchFilesIn(folder_).size(), 2u);
    ReportWhatIsLeft();
}

} // namespace
} // namespace engine_test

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

class ACorrectedClock : public WithClock<SetClock> {
protected:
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
        const std::vector<std::int64_t> numbers = NumbersIn(BatchFilesIn(folder_));
        return {numbers.begin(), numbers.end()};
    }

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
