#include "seam_fixture.h"
#include "support/case_name.h"

#include <algorithm>
#include <cerrno>
#include <ostream>

namespace engine_test {
namespace {

#if defined(_WIN32)
constexpr int kNoSpace = ERROR_DISK_FULL;
constexpr int kIoError = ERROR_IO_DEVICE;
constexpr int kDenied = ERROR_ACCESS_DENIED;
constexpr int kTaken = ERROR_ALREADY_EXISTS;
#else
constexpr int kNoSpace = ENOSPC;
constexpr int kIoError = EIO;
constexpr int kDenied = EACCES;
constexpr int kTaken = EEXIST;
#endif

enum class Action { Fail, RemoveFolder, Delay };

struct FaultCase {
    const char* name;
    Operation operation;
    int first; // the first attempt of the operation that is hit (0-based)
    int times; // how many attempts in a row
    Action action;
    int error;
    bool halfway;
    bool syncEachFile; // VEKANALYTICS_SYNC_EACH_FILE=1
    // How many more temporaries are created than batch files kept: one per write the fault
    // fails (its batch is written again), one per create that finds the folder gone.
    int createsRetried;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

const FaultCase kFaults[] = {
    {"disk_full_at_the_third_write", Operation::Write, 2, 3, Action::Fail, kNoSpace, true, false, 3},
    {"io_error_at_a_write", Operation::Write, 1, 2, Action::Fail, kIoError, false, false, 2},
    {"failing_rename", Operation::Rename, 1, 2, Action::Fail, kIoError, false, false, 2},
    {"name_taken_by_another_writer", Operation::Rename, 0, 3, Action::Fail, kTaken, false, false, 0},
    {"failing_fsync", Operation::Sync, 0, 1, Action::Fail, kIoError, false, true, 1},
    {"slow_fsync", Operation::Sync, 0, 1000, Action::Delay, 0, false, true, 0},
    {"failing_folder_sync", Operation::SyncFolder, 0, 1, Action::Fail, kIoError, false, true, 0},
    {"failing_write_back_hint", Operation::StartWriteBack, 0, 1000, Action::Fail, kIoError, false, false, 0},
    {"folder_removed_between_writes", Operation::CreateLocked, 2, 1, Action::RemoveFolder, 0, false, false, 1},
    {"folder_read_only_between_writes", Operation::CreateLocked, 1, 3, Action::Fail, kDenied, false, false, 3},
};

class Fault : public SeamTest, public ::testing::WithParamInterface<FaultCase> {};

// Each fault comes and goes while batches are written: once it is gone, every event is saved
// exactly once and in order, none counted as dropped, and no temporary is left; a write the
// fault failed was written again, not kept.
TEST_P(Fault, LosesNothingBelowTheCaps) {
    const FaultCase& c = GetParam();
    if (c.syncEachFile) {
        SetEngineSetting("VEKANALYTICS_SYNC_EACH_FILE", "1");
        Restart();
    }
    files_.failHalfway = c.halfway;
    const fs::path folder = folder_;
    // The folder is taken away whole, its batches kept aside to be counted.
    const fs::path aside = root_ / "taken-away";
    files_.before = [c, folder, aside](Operation operation, int count) {
        if (operation != c.operation || count < c.first || count >= c.first + c.times) {
            return 0;
        }
        switch (c.action) {
        case Action::Fail:
            return c.error;
        case Action::RemoveFolder:
            fs::rename(folder, aside);
            return 0;
        case Action::Delay:
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 0;
        }
        return 0;
    };
    constexpr std::int64_t kRounds = 8;
    for (std::int64_t round = 0; round < kRounds; ++round) {
        for (std::int64_t i = 0; i < 300; ++i) {
            Submit(NumberedEvent(round * 300 + i));
        }
        impl_->Flush();
    }
    EXPECT_GT(files_.Attempts(c.operation), c.first) << "the fault was never reached";
    files_.before = nullptr;
    impl_->Flush();

    std::vector<Batch> batches = fs::exists(aside) ? BatchesIn(aside) : std::vector<Batch>();
    for (Batch& batch : Batches()) {
        batches.push_back(std::move(batch));
    }
    EXPECT_EQ(NumbersIn(batches), Range(0, kRounds * 300));
    EXPECT_EQ(SumOf(batches, "dropped"), 0u);
    EXPECT_TRUE(OtherFiles(folder_).empty());
    EXPECT_EQ(static_cast<std::size_t>(files_.Attempts(Operation::CreateLocked)),
              batches.size() + static_cast<std::size_t>(c.createsRetried));
}

INSTANTIATE_TEST_SUITE_P(Faults, Fault, ::testing::ValuesIn(kFaults), vektest::CaseName());

struct SyncSettingCase {
    const char* name;
    const char* value; // VEKANALYTICS_SYNC_EACH_FILE, or null for unset
    bool syncs;
};

void PrintTo(const SyncSettingCase& c, std::ostream* out) { *out << c.name; }

const SyncSettingCase kSyncSettings[] = {
    {"unset", nullptr, false},
    {"empty", "", false},
    {"zero", "0", false},
    {"one", "1", true},
    {"yes", "yes", false},
    {"true", "true", true},
    {"one_with_blank", " 1", false},
    {"two", "2", false},
    {"on_in_any_case", "On", true},
    {"off", "off", false},
};

class SyncSetting : public SeamTest, public ::testing::WithParamInterface<SyncSettingCase> {};

// By default a batch file is only asked to go out to the disk, without waiting for it; with
// VEKANALYTICS_SYNC_EACH_FILE=1 each is synced before its rename and the folder after it.
TEST_P(SyncSetting, DecidesWhetherEachFileIsSynced) {
    const SyncSettingCase& c = GetParam();
    if (c.value != nullptr) {
        SetEngineSetting("VEKANALYTICS_SYNC_EACH_FILE", c.value);
    }
    Restart();
    for (std::int64_t i = 0; i < 600; ++i) {
        Submit(NumberedEvent(i));
        if (i % 300 == 299) {
            impl_->Flush();
        }
    }
    const std::string perFile =
        c.syncs ? "CreateLocked Write Sync Rename SyncFolder" : "CreateLocked Write StartWriteBack Rename";

    EXPECT_EQ(files_.Log(), perFile + " " + perFile);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 600));
}

INSTANTIATE_TEST_SUITE_P(Settings, SyncSetting, ::testing::ValuesIn(kSyncSettings), vektest::CaseName());

// The writer is stuck in a write: event calls, and the sends among them, still return at once.
TEST_F(SeamTest, HandOverDoesNotWaitForAStalledWrite) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    files_.before = [&](Operation operation, int) {
        if (operation == Operation::Write) {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        return 0;
    };
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    const bool stalled = WaitFor([this] { return files_.Attempts(Operation::Write) == 1; });
    std::atomic<bool> submitted{false};
    std::thread client([this, &submitted] {
        for (std::int64_t i = 300; i < 3000; ++i) {
            Submit(NumberedEvent(i));
        }
        submitted = true;
    });
    const bool finishedWhileStalled = WaitFor([&] { return submitted.load(); });
    const int writesStarted = files_.Attempts(Operation::Write);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    client.join();
    impl_->Flush();

    EXPECT_TRUE(stalled);
    EXPECT_TRUE(finishedWhileStalled);
    EXPECT_EQ(writesStarted, 1);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 3000));
}

TEST_F(SeamTest, FlushReturnsOnceEverythingHandedOverBeforeIsWritten) {
    files_.before = [](Operation operation, int) {
        if (operation == Operation::Write) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    };
    for (std::int64_t i = 0; i < 650; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    EXPECT_TRUE(OtherFiles(folder_).empty());
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 650));
}

// A flush whose events are in the file being written returns once that file is, even when a
// later flush has handed over more that the next write (stalled here) holds.
TEST_F(SeamTest, FlushIsAnsweredOnceItsOwnEventsAreWritten) {
    std::mutex mutex;
    std::condition_variable released;
    int writesReleased = 0;
    files_.before = [&](Operation operation, int count) {
        if (operation == Operation::Write) {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [&] { return writesReleased > count; });
        }
        return 0;
    };
    const auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++writesReleased;
        }
        released.notify_all();
    };
    for (std::int64_t i = 0; i < 10; ++i) {
        Submit(NumberedEvent(i));
    }
    std::atomic<bool> firstAnswered{false};
    std::thread first([this, &firstAnswered] {
        impl_->Flush();
        firstAnswered = true;
    });
    const bool firstWriteStarted = WaitFor([this] { return files_.Attempts(Operation::Write) == 1; });
    for (std::int64_t i = 10; i < 20; ++i) {
        Submit(NumberedEvent(i));
    }
    std::thread second([this] { impl_->Flush(); });
    const bool secondHandedOver = WaitFor([this] { return HeldCount() == 0; });
    release();
    const bool secondWriteStarted = WaitFor([this] { return files_.Attempts(Operation::Write) == 2; });
    const bool answeredWhileStalled = WaitFor([&] { return firstAnswered.load(); });
    release();
    first.join();
    second.join();

    EXPECT_TRUE(firstWriteStarted);
    EXPECT_TRUE(secondHandedOver);
    EXPECT_TRUE(secondWriteStarted);
    EXPECT_TRUE(answeredWhileStalled);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 20));
}

// While writes fail, the writer tries again after about 1 s, then twice as long each time up to
// about 30 s; a flush tries at once.
TEST_F(SeamTest, RetriesWithAGrowingWaitAndAFlushTriesAtOnce) {
    std::atomic<bool> failing{true};
    files_.before = [&failing](Operation operation, int) {
        return operation == Operation::CreateLocked && failing ? kIoError : 0;
    };
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    ASSERT_TRUE(WaitFor([this] { return files_.Attempts(Operation::CreateLocked) == 1; }));
    constexpr std::chrono::milliseconds kStep{100};
    std::vector<std::chrono::milliseconds> attemptsAt;
    std::chrono::milliseconds last = clock_.Elapsed();
    while (clock_.Elapsed() - last < std::chrono::seconds(75) && attemptsAt.size() < 8) {
        const int before = files_.Attempts(Operation::CreateLocked);
        clock_.Advance(kStep);
        if (files_.Attempts(Operation::CreateLocked) != before) {
            attemptsAt.push_back(clock_.Elapsed() - last);
            last = clock_.Elapsed();
        }
    }
    const int beforeFlush = files_.Attempts(Operation::CreateLocked);
    impl_->Flush();
    const int afterFlush = files_.Attempts(Operation::CreateLocked);
    failing = false;
    impl_->Flush();

    ASSERT_EQ(attemptsAt.size(), 8u);
    std::chrono::milliseconds expected{1000};
    for (const std::chrono::milliseconds gap : attemptsAt) {
        EXPECT_GE(gap, expected);
        EXPECT_LE(gap, expected + kStep);
        expected = std::min(expected * 2, std::chrono::milliseconds(30000));
    }
    EXPECT_EQ(afterFlush, beforeFlush + 1);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 300));
}

// The bound on bytes: beyond it the oldest events go, counted, and the newest are saved.
TEST_F(SeamTest, HeldBytesAreCappedAndTheDroppedCounted) {
    // The least cap the engine takes.
    constexpr std::size_t kCap = 1 << 20;
    SetEngineSetting("VEKANALYTICS_MAX_HELD_BYTES", std::to_string(kCap));
    Restart();
    std::atomic<bool> failing{true};
    files_.before = [&failing](Operation operation, int) {
        return operation == Operation::CreateLocked && failing ? kNoSpace : 0;
    };
    constexpr std::int64_t kRecorded = 900;
    for (std::int64_t i = 0; i < kRecorded; ++i) {
        AnalyticsNode event = NumberedEvent(i);
        event.append("text", AnalyticsNode(std::string(10000, 'x')));
        Submit(event);
    }
    // Answered once a write failed: nothing is being written when the disk has room again.
    impl_->Flush();
    failing = false;
    impl_->Flush();
    // Events dropped while a batch was being written are reported by the batch after it.
    Submit(NumberedEvent(kRecorded));
    impl_->Flush();

    const std::vector<Batch> batches = Batches();
    std::vector<std::int64_t> saved = NumbersIn(batches);
    ASSERT_GT(saved.size(), 1u);
    ASSERT_EQ(saved.back(), kRecorded);
    saved.pop_back();
    EXPECT_EQ(saved, Range(kRecorded - static_cast<std::int64_t>(saved.size()), kRecorded));
    EXPECT_EQ(saved.size() + SumOf(batches, "dropped"), static_cast<std::uint64_t>(kRecorded));
    std::size_t savedBytes = 0;
    for (const Batch& batch : batches) {
        for (const std::string& line : batch.lines) {
            savedBytes += line.find("\"text\"") != std::string::npos ? line.size() : 0;
        }
    }
    EXPECT_LE(savedBytes, kCap);
    EXPECT_GE(savedBytes, kCap / 2) << "far more dropped than the cap asks";
}

struct DelayCase {
    const char* name;
    const char* setting; // VEKANALYTICS_MAX_DELAY_MS, or null for the default
    std::chrono::milliseconds bound;
};

void PrintTo(const DelayCase& c, std::ostream* out) { *out << c.name; }

const DelayCase kDelays[] = {
    {"default_10_s", nullptr, std::chrono::milliseconds(10000)},
    {"set_to_2_s", "2000", std::chrono::milliseconds(2000)},
};

class LossBound : public SeamTest, public ::testing::WithParamInterface<DelayCase> {};

// A few events, never sent: written once the oldest is as old as the bound at most; a quiet
// engine writes nothing.
TEST_P(LossBound, HeldEventsAreWrittenWithinTheBound) {
    const DelayCase& c = GetParam();
    if (c.setting != nullptr) {
        SetEngineSetting("VEKANALYTICS_MAX_DELAY_MS", c.setting);
        Restart();
    }
    constexpr std::chrono::milliseconds kStep{100};
    for (auto waited = std::chrono::milliseconds(0); waited < 3 * c.bound; waited += kStep) {
        clock_.Advance(kStep);
    }
    const std::size_t quietFiles = BatchFileCount();

    for (std::int64_t i = 0; i < 5; ++i) {
        Submit(NumberedEvent(i));
    }
    const std::chrono::milliseconds recordedAt = clock_.Elapsed();
    std::chrono::milliseconds waited{0};
    while (BatchFileCount() == 0 && waited < 3 * c.bound) {
        clock_.Advance(kStep);
        waited = clock_.Elapsed() - recordedAt;
    }

    EXPECT_EQ(quietFiles, 0u);
    EXPECT_LE(waited, c.bound);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 5));
}

INSTANTIATE_TEST_SUITE_P(Delays, LossBound, ::testing::ValuesIn(kDelays), vektest::CaseName());

} // namespace
} // namespace engine_test

namespace engine_test {
namespace {

std::size_t LinesIn(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// With VEKANALYTICS_DEBUG set, write failures are reported on standard error, at most one line a
// second however often writes fail.
TEST_F(SeamTest, DebugLinesReportFailuresAtMostOnceASecond) {
    SetEngineSetting("VEKANALYTICS_DEBUG", "1");
    Restart();
    std::atomic<bool> failing{true};
    files_.before = [&failing](Operation operation, int) {
        return operation == Operation::Write && failing ? kNoSpace : 0;
    };
    ::testing::internal::CaptureStderr();
    for (std::int64_t i = 0; i < 5; ++i) {
        Submit(NumberedEvent(i));
        impl_->Flush();
    }
    const int failedSoFar = files_.Attempts(Operation::Write);
    clock_.Advance(std::chrono::milliseconds(1000));
    Submit(NumberedEvent(5));
    impl_->Flush();
    const std::string output = ::testing::internal::GetCapturedStderr();
    failing = false;
    impl_->Flush();

    EXPECT_GE(failedSoFar, 5);
    EXPECT_EQ(LinesIn(output), 2u) << output;
    EXPECT_NE(output.find("write"), std::string::npos) << output;
    EXPECT_NE(output.find(std::to_string(kNoSpace)), std::string::npos) << output;
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 6));
}

} // namespace
} // namespace engine_test
