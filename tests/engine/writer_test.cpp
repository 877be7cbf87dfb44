// The writer: its thread (what happens when it cannot start or runs out of memory, how often it
// wakes), the settings it reads at a start, hand-overs while it writes, failed writes kept and
// tried again, the caps on unwritten events and held bytes, how long held events wait, its debug
// lines, and a forked child.

#include "seam_fixture.h"
#include "support/case_name.h"
#include "vektools/thread_switches.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <numeric>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace engine_test {
namespace {

std::size_t LinesIn(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Holds every write of files until writes opens, as a disk that stalls.
void StallWrites(FaultyFileSystem& files, Gate& writes) {
    files.before = [&writes](Operation operation, int) {
        if (operation == Operation::Write) {
            writes.Wait();
        }
        return 0;
    };
}

// Every test of this fixture starts with thread starts refused, as under a thread limit.
class ThreadsRefused : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Container()->UnInitialize();
        analytics_engine::RefuseThreadStarts(true);
    }

    void TearDown() override {
        analytics_engine::RefuseThreadStarts(false);
        EngineTest::TearDown();
    }

    void Start() {
        Container()->Initialize();
        impl_ = Container()->GetImpl();
        impl_->SetAnalyticsSavePath(SavePath(folder_));
    }
};

// Without a writer thread the engine still starts and saves, on the calling thread, at Flush
// and at UnInitialize; nothing waits for a writer, and the reason is said once.
TEST_F(ThreadsRefused, EventsAreSavedOnTheCallingThread) {
    ::testing::internal::CaptureStderr();
    Start();
    ASSERT_NE(impl_, nullptr);
    for (std::int64_t i = 0; i < 310; ++i) {
        Submit(NumberedEvent(i));
    }
    Container()->Flush();
    const std::vector<std::int64_t> afterFlush = NumbersIn(Batches());
    for (std::int64_t i = 310; i < 320; ++i) {
        Submit(NumberedEvent(i));
    }
    Container()->UnInitialize();
    const std::vector<std::int64_t> afterStop = NumbersIn(Batches());
    Start();
    Submit(NumberedEvent(320));
    Container()->UnInitialize();
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(afterFlush, Range(0, 310));
    EXPECT_EQ(afterStop, Range(0, 320));
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 321));
    EXPECT_EQ(LinesIn(said), 1u) << said;
    EXPECT_NE(said.find("writer thread could not start"), std::string::npos) << said;
    EXPECT_TRUE(OtherFiles(folder_).empty());
}

// Once threads can be had again, a flush starts the writer, which then saves on its own.
TEST_F(ThreadsRefused, ALaterFlushStartsTheThread) {
    Start();
    Submit(NumberedEvent(0));
    analytics_engine::RefuseThreadStarts(false);
    impl_->Flush();
    for (std::int64_t i = 1; i < 301; ++i) {
        Submit(NumberedEvent(i));
    }

    EXPECT_TRUE(WaitFor([this] { return BatchFileCount() == 2; })) << "no writer took the sent events";
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 301));
}

// An allocation that fails while a batch's text is built ends nothing: the batch stays queued
// and is written once memory is there again, nothing counted as dropped.
TEST_F(SeamTest, AFailedAllocationKeepsTheBatchQueued) {
    analytics_engine::FailAllocations(1000);
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    const std::size_t filesWhileFailing = BatchFileCount();
    analytics_engine::FailAllocations(0);
    impl_->Flush();

    EXPECT_EQ(filesWhileFailing, 0u);
    const std::vector<Batch> batches = Batches();
    EXPECT_EQ(NumbersIn(batches), Range(0, 300));
    EXPECT_EQ(SumOf(batches, "dropped"), 0u);
}

// The state the writer is in when a send comes.
struct SendState {
    const char* name;
    bool writing;   // in the write of the send before, stalled there until the send is in
    bool lookIsDue; // asleep with a look at held events due (an event was held before)
};

void PrintTo(const SendState& c, std::ostream* out) { *out << c.name; }

const SendState kSendStates[] = {
    {"while_the_writer_writes", true, false},
    {"while_a_look_at_held_events_is_due", false, true},
    {"while_the_writer_sleeps_with_nothing_due", false, false},
};

class SendsInARow : public SeamTest, public ::testing::WithParamInterface<SendState> {};

// The clock stands still and the loss bound is a day away: the sends themselves get the batches
// written, without a flush, whatever the writer was doing when they came.
TEST_P(SendsInARow, AreEachWrittenWithoutAFlush) {
    const SendState& c = GetParam();
    SetEngineSetting("VEKANALYTICS_MAX_DELAY_MS", "86400000");
    Restart();
    Gate firstWrite(!c.writing);
    files_.before = [&](Operation operation, int count) {
        if (operation == Operation::Write && count == 0) {
            firstWrite.Wait();
        }
        return 0;
    };
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    const bool firstReached = c.writing ? WaitFor([this] { return files_.Attempts(Operation::Write) == 1; })
                                        : WaitFor([this] { return BatchFileCount() == 1; });
    for (std::int64_t i = 300; i < 600; ++i) {
        Submit(NumberedEvent(i));
        if (i == 300 && c.lookIsDue) {
            // The writer heard of the held event and sleeps until its look.
            clock_.Advance(std::chrono::milliseconds(1));
        }
    }
    firstWrite.Open();
    const bool bothWritten = WaitFor([this] { return BatchFileCount() == 2; });
    // Done with the hook before the test's locals go.
    impl_->Flush();
    files_.before = nullptr;

    EXPECT_TRUE(firstReached);
    EXPECT_TRUE(bothWritten);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 600));
}

INSTANTIATE_TEST_SUITE_P(States, SendsInARow, ::testing::ValuesIn(kSendStates), vektest::CaseName());

// The writer is stuck in a write: event calls, and the sends among them, still return at once.
TEST_F(SeamTest, HandOverDoesNotWaitForAStalledWrite) {
    Gate writes(false);
    StallWrites(files_, writes);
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
    writes.Open();
    client.join();
    impl_->Flush();
    // Done with the hook before the test's locals go.
    files_.before = nullptr;

    EXPECT_TRUE(stalled);
    EXPECT_TRUE(finishedWhileStalled);
    EXPECT_EQ(writesStarted, 1);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 3000));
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

// Events of about 10 KB under the least held-bytes cap, fewer than the library's 300 a send, so
// that only the engine hands them over; the most bytes the held node had after one is kept.
template <typename Base>
class LargeEvents : public Base {
protected:
    static constexpr std::size_t kCap = 1 << 20;
    static constexpr std::int64_t kRecorded = 290;

    static AnalyticsNode LargeEvent(std::int64_t number) {
        AnalyticsNode event = Base::NumberedEvent(number);
        event.append("text", AnalyticsNode(std::string(10000, 'x')));
        return event;
    }

    void Record(std::int64_t from, std::int64_t to) {
        for (std::int64_t i = from; i < to; ++i) {
            this->Submit(LargeEvent(i));
            std::lock_guard<std::mutex> lock(*this->impl_->dataMutex);
            mostHeld_ = std::max(mostHeld_, this->impl_->GetUserDataNode()->byteSize());
        }
    }

    // Once everything is written: the held events stayed within their quarter of the cap, the
    // newest are saved in order and the others counted as dropped, and no more is saved than the
    // cap and one batch being written hold.
    void ExpectCappedAndCounted() {
        const std::size_t eventBytes = LargeEvent(0).byteSize();
        EXPECT_LE(mostHeld_, kCap / 4 + 2 * eventBytes);
        const std::vector<Batch> batches = this->Batches();
        const std::vector<std::int64_t> saved = Base::NumbersIn(batches);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.back(), kRecorded - 1);
        EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end()));
        EXPECT_EQ(saved.size() + Base::SumOf(batches, "dropped"), static_cast<std::uint64_t>(kRecorded));
        std::size_t savedBytes = 0;
        for (const Batch& batch : batches) {
            savedBytes += std::accumulate(batch.lines.begin(), batch.lines.end(), std::size_t{0},
                                          [](std::size_t sum, const std::string& line) { return sum + line.size(); });
        }
        EXPECT_LE(savedBytes, kCap + kCap / 4 + 2 * eventBytes);
    }

    std::size_t mostHeld_ = 0;
};

class StalledWrite : public LargeEvents<SeamTest> {};

// The writer is stuck in a write, for as long as a slow disk takes: the held events still keep
// within their share of the byte cap (the client thread hands them over), the queue within the
// rest, and every event is saved or counted once the write ends.
TEST_F(StalledWrite, HeldBytesStayCapped) {
    SetEngineSetting("VEKANALYTICS_MAX_HELD_BYTES", std::to_string(kCap));
    Restart();
    Gate writes(false);
    StallWrites(files_, writes);
    Record(0, 20);
    const bool stalled = WaitFor([this] { return files_.Attempts(Operation::Write) == 1; });
    Record(20, kRecorded);
    writes.Open();
    impl_->Flush();
    files_.before = nullptr;

    EXPECT_TRUE(stalled);
    ExpectCappedAndCounted();
}

class NoWriterThread : public LargeEvents<ThreadsRefused> {};

// Without a writer thread nothing comes for the held events: the client thread hands them over
// at their share all the same, and a flush saves the newest and counts the others.
TEST_F(NoWriterThread, HeldBytesStayCapped) {
    SetEngineSetting("VEKANALYTICS_MAX_HELD_BYTES", std::to_string(kCap));
    Start();
    Record(0, kRecorded);
    impl_->Flush();

    ExpectCappedAndCounted();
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

// The settings are read once at a start and reported by its first batch: what differs from the
// defaults, what was ignored (also said on standard error), and nothing in the batches after.
TEST_F(EngineTest, FirstHeaderAfterAStartListsTheSettingsItRead) {
    SetEngineSetting("VEKANALYTICS_QUOTA_BYTES", "200000");
    SetEngineSetting("VEKANALYTICS_SYNC_EACH_FILE", "ON");
    SetEngineSetting("VEKANALYTICS_MAX_DELAY_MS", "5s");
    ::testing::internal::CaptureStderr();
    Restart();
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Changed after the start: read once, so not seen until the next one.
    SetEngineSetting("VEKANALYTICS_DEBUG", "on");
    for (int send = 0; send < 2; ++send) {
        Submit(NumberedEvent(send));
        impl_->Flush();
    }
    EXPECT_EQ(said,
              "VekAnalytics engine: VEKANALYTICS_MAX_DELAY_MS=\"5s\" carries a unit; the value is a plain number of "
              "milliseconds (1 to 86400000 milliseconds); using the default, 10000 milliseconds\n");
    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].header.at("settings"),
              nlohmann::ordered_json({{"VEKANALYTICS_QUOTA_BYTES", 200000}, {"VEKANALYTICS_SYNC_EACH_FILE", true}}));
    EXPECT_EQ(batches[0].header.at("ignored"), nlohmann::ordered_json({{"VEKANALYTICS_MAX_DELAY_MS", "5s"}}));
    EXPECT_FALSE(batches[1].header.contains("settings"));
    EXPECT_FALSE(batches[1].header.contains("ignored"));
}

TEST_F(EngineTest, NothingHeldWritesNothing) {
    impl_->Flush();
    Container()->Flush();
    {
        std::lock_guard<std::mutex> lock(*impl_->dataMutex);
        impl_->SendDataInternal();
    }
    EXPECT_TRUE(Entries(folder_).empty());
}

TEST_F(EngineTest, SendHandsTheHeldEventsToTheWriterWithoutAFlush) {
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    EXPECT_EQ(HeldCount(), 0u);
    EXPECT_TRUE(WaitFor([this] { return BatchFileCount() == 1; }));
    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(NumbersIn(batches), Range(0, 300));
}

struct FailingFolder {
    const char* name;
    // Makes the save path unusable, under root; returns it.
    std::wstring (*make)(const fs::path& root, const fs::path& folder);
};

const FailingFolder kFailingFolders[] = {
    {"no save path", [](const fs::path&, const fs::path&) { return std::wstring(); }},
    {"path names a file",
     [](const fs::path& root, const fs::path&) {
         std::ofstream(root / "plain-file") << "x";
         return SavePath(root / "plain-file");
     }},
#if !defined(_WIN32)
    {"read-only folder",
     [](const fs::path&, const fs::path& folder) {
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         return SavePath(folder);
     }},
#endif
};

TEST_F(EngineTest, FailedWritesKeepTheEventsUntilAWriteSucceeds) {
    for (const FailingFolder& failing : kFailingFolders) {
        SCOPED_TRACE(failing.name);
#if !defined(_WIN32)
        // Permission bits do not stop root.
        if (std::string(failing.name) == "read-only folder" && geteuid() == 0) {
            continue;
        }
#endif
        impl_->SetAnalyticsSavePath(failing.make(root_, folder_));
        const std::vector<fs::path> rootBefore = Entries(root_);
        for (std::int64_t i = 0; i < 4; ++i) {
            Submit(NumberedEvent(i));
        }
        impl_->Flush();
        Container()->Flush();
        EXPECT_TRUE(Entries(folder_).empty());
        EXPECT_EQ(Entries(root_), rootBefore);

        fs::permissions(folder_, fs::perms::owner_all);
        impl_->SetAnalyticsSavePath(SavePath(folder_));
        Submit(NumberedEvent(4));
        impl_->Flush();
        EXPECT_EQ(HeldCount(), 0u);
        const std::vector<Batch> batches = Batches();
        EXPECT_EQ(NumbersIn(batches), Range(0, 5));
        EXPECT_EQ(SumOf(batches, "dropped"), 0u);
        for (const Batch& batch : batches) {
            fs::remove(folder_ / batch.name);
        }
        fs::remove(root_ / "plain-file");
    }
}

TEST_F(EngineTest, FlushAlwaysRetries) {
    // A file where the folder should be: every write fails until it goes.
    const fs::path later = root_ / "later";
    std::ofstream(later) << "x";
    impl_->SetAnalyticsSavePath(SavePath(later));
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    fs::remove(later);
    fs::create_directories(later);
    impl_->Flush();
    EXPECT_EQ(NumbersIn(BatchesIn(later)), Range(0, 300));
}

TEST_F(EngineTest, UnwrittenEventsAreCappedAndTheDroppedCounted) {
    const fs::path blocked = root_ / "plain-file";
    std::ofstream(blocked) << "x";
    impl_->SetAnalyticsSavePath(SavePath(blocked));
    constexpr std::int64_t kCap = 10000;
    constexpr std::int64_t kRecorded = kCap + 500;
    for (std::int64_t i = 0; i < kRecorded; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();

    impl_->SetAnalyticsSavePath(SavePath(folder_));
    impl_->Flush();
    std::vector<Batch> batches = Batches();
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches[0].header.at("dropped").get<std::int64_t>(), kRecorded - kCap);
    EXPECT_EQ(SumOf(batches, "dropped"), static_cast<std::uint64_t>(kRecorded - kCap));
    EXPECT_EQ(NumbersIn(batches), Range(kRecorded - kCap, kRecorded));
    // After a failure the backlog goes out in pieces that fit where little space is free.
    for (const Batch& batch : batches) {
        EXPECT_LE(batch.events.size(), 300u) << batch.name;
    }

    for (const Batch& batch : batches) {
        fs::remove(folder_ / batch.name);
    }
    Submit(NumberedEvent(1));
    impl_->Flush();
    batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].header.at("dropped"), 0);
}

// The native clock, recording how long each of the writer's waits may last (kUntilWoken for one
// without a deadline).
class WaitRecordingClock final : public analytics_engine::ClockWrapper {
public:
    static constexpr std::chrono::steady_clock::duration kUntilWoken = std::chrono::steady_clock::duration::max();

    WaitRecordingClock() : ClockWrapper(analytics_engine::NativeClock()) {}

    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point deadline) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            waits_.push_back(deadline == std::chrono::steady_clock::time_point::max() ? kUntilWoken : deadline - Now());
        }
        ClockWrapper::WaitUntil(wake, lock, deadline);
    }

    // The waits since the last call.
    std::vector<std::chrono::steady_clock::duration> TakeWaits() {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::exchange(waits_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::chrono::steady_clock::duration> waits_;
};

class WriterNaps : public WithClock<WaitRecordingClock> {
protected:
    static bool IsNap(std::chrono::steady_clock::duration wait) { return wait <= std::chrono::milliseconds(1); }
};

// After writing what a send handed over, the writer naps (a client recording at full speed sends
// again within it, and need not wake the writer); a nap that brings nothing ends the naps, and
// after a flush the writer sleeps until woken, so that an idle engine stays asleep.
TEST_F(WriterNaps, FollowASendAndEndWithoutOne) {
    for (std::int64_t i = 0; i < 300; ++i) {
        Submit(NumberedEvent(i));
    }
    const bool written = WaitFor([this] { return BatchFileCount() == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::chrono::steady_clock::duration> afterSend = clock_.TakeWaits();

    Submit(NumberedEvent(300));
    impl_->Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::chrono::steady_clock::duration> afterFlush = clock_.TakeWaits();

    ASSERT_TRUE(written);
    ASSERT_GE(afterSend.size(), 2u);
    EXPECT_EQ(std::count_if(afterSend.begin(), afterSend.end(), IsNap), 1);
    EXPECT_TRUE(IsNap(afterSend[afterSend.size() - 2]));
    EXPECT_EQ(afterSend.back(), WaitRecordingClock::kUntilWoken);
    ASSERT_FALSE(afterFlush.empty());
    EXPECT_EQ(std::count_if(afterFlush.begin(), afterFlush.end(), IsNap), 0);
    EXPECT_EQ(afterFlush.back(), WaitRecordingClock::kUntilWoken);
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 301));
}

} // namespace
} // namespace engine_test

#if defined(__linux__)
namespace engine_test {
namespace {

// The context switches of the engine's writer thread so far (found by its name), or -1.
long long WriterSwitches() {
    for (const vektools::ThreadSwitches& thread : vektools::ProcessThreadSwitches()) {
        if (thread.name == "vekanalytics") {
            return thread.switches;
        }
    }
    return -1;
}

// On the real clock, with the default settings.
TEST_F(EngineTest, TheWriterWakesNoneWhileNothingIsHeld) {
    Submit(NumberedEvent(0));
    impl_->Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long long before = WriterSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long long after = WriterSwitches();

    ASSERT_GE(before, 0) << "no writer thread found";
    EXPECT_EQ(after - before, 0);
}

// Right after a write, too.
TEST_F(EngineTest, TheWriterWakesAtMostOnceASecondAtTwentyEventsASecond) {
    Submit(NumberedEvent(-1));
    impl_->Flush();
    const long long before = WriterSwitches();
    for (std::int64_t i = 0; i < 60; ++i) {
        Submit(NumberedEvent(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const long long after = WriterSwitches();
    impl_->Flush();

    ASSERT_GE(before, 0) << "no writer thread found";
    EXPECT_LE(after - before, 3);
    EXPECT_EQ(NumbersIn(Batches()), Range(-1, 60));
}

} // namespace
} // namespace engine_test
#endif

#if !defined(_WIN32)
namespace {

// Set in a forked child, whose leak check would take the memory of its parent's threads, which
// it does not have, for leaks.
bool g_forkedChild = false;

} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_is_turned_off() { return g_forkedChild ? 1 : 0; }
#endif

namespace engine_test {
namespace {

// A child forked from the client has no writer: its Flush and UnInitialize return at once, and
// it neither writes nor counts its parent's events, or its own, however it ends.
TEST_F(EngineTest, AForkedChildLeavesTheParentsEventsAlone) {
    for (std::int64_t i = 0; i < 5; ++i) {
        Submit(NumberedEvent(i));
    }
    const pid_t child = fork();
    if (child == 0) {
        g_forkedChild = true;
        // A hang ends the child with SIGALRM.
        alarm(10);
        impl_->Flush();
        for (std::int64_t i = 100; i < 500; ++i) {
            Submit(NumberedEvent(i));
        }
        Container()->Flush();
        Container()->UnInitialize();
        std::exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    const std::vector<fs::path> afterChild = Entries(folder_);
    impl_->Flush();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_TRUE(afterChild.empty());
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 5));
}

} // namespace
} // namespace engine_test
#endif
