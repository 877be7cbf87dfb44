// The shipper after a kill, against a real server: whatever the stream already holds of this
// machine's lines is not sent again, even past the duplicate window, and a line it lacks is.

#include "collector.h"
#include "nats_link.h"
#include "ship_state.h"
#include "shipper.h"

#include "loopback_server.h"
#include "scratch_folder.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Serves as the batch id in the header line and as the first part of each Nats-Msg-Id.
const char kId[] = "0123456789abcdef0123456789abcdef";
const char kFile[] = "s-4-0000000001.jsonl";

struct ResumeCase {
    const char* name;
    std::vector<std::uint64_t> stored; // lines the killed shipper had stored
    bool stateFile;                    // whether it had written its state (with no position)
};

void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

const ResumeCase kResumes[] = {
    {"NothingStored", {}, true},
    {"AGapBehindStoredLines", {1, 2, 4}, true},
    {"EveryLineStored", {1, 2, 3, 4, 5}, true},
    {"NoStateFileAndAGap", {2, 5}, false},
};

// Uses WithParamInterface because ScratchFolder already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class ResumingAfterAKill : public vekshiptest::ScratchFolder, public ::testing::WithParamInterface<ResumeCase> {
protected:
    void SetUp() override {
        // Comes first because it sets folder_, from which the paths below are built.
        ScratchFolder::SetUp();
        if (vekshiptest::LoopbackServer::Program().empty()) {
            // Skipping in SetUp also keeps the test body from running.
            GTEST_SKIP() << "no nats-server installed";
        }
        ASSERT_TRUE(server_.Start(folder_ / "store"));
        config_.servers = {server_.Url()};
        config_.machine = "m1";
        config_.subject = "vekanalytics.m1";
        config_.folder = folder_ / "folder";
        config_.stateFolder = folder_ / "state";
        config_.output = folder_ / "out";
        config_.replicas = 1;
        // Kept at one second so that the test can outwait it with a sleep of 1.5 seconds.
        config_.duplicateWindowS = 1;
        config_.ackWaitMs = 2000;
        config_.connectTimeoutMs = 5000;
        std::filesystem::create_directories(config_.folder);
        std::filesystem::create_directories(config_.stateFolder);
    }

    // Publishes line `line` of batch as the shipper does and waits for its acknowledgement.
    void Publish(vekship::NatsLink& link, const std::string& batch, std::uint64_t line) {
        // line counts from 1 and the vector from 0, so line must be at least 1 and at most the
        // number of lines.
        const std::string payload = vektools::SplitLines(batch)[line - 1];
        natsMsg* message = nullptr;
        // A failed ASSERT returns from Publish alone; the test that called it goes on.
        ASSERT_EQ(natsMsg_Create(&message, config_.subject.c_str(), nullptr, payload.data(),
                                 static_cast<int>(payload.size())),
                  NATS_OK);
        natsMsgHeader_Set(message, "Nats-Msg-Id", (std::string(kId) + ":" + std::to_string(line)).c_str());
        natsMsgHeader_Set(message, vekship::kFileHeader, kFile);
        natsMsgHeader_Set(message, vekship::kLineHeader, std::to_string(line).c_str());
        jsPubAck* ack = nullptr;
        EXPECT_EQ(js_PublishMsg(&ack, link.JetStream(), message, nullptr, nullptr), NATS_OK);
        jsPubAck_Destroy(ack);
        // js_PublishMsg leaves the message with the caller, unlike the asynchronous publish, so it
        // is destroyed here.
        natsMsg_Destroy(message);
    }

    std::uint64_t StoredCount(vekship::NatsLink& link) {
        jsStreamInfo* info = nullptr;
        EXPECT_EQ(js_GetStreamInfo(&info, link.JetStream(), config_.stream.c_str(), nullptr, nullptr), NATS_OK);
        // info stays null when the request fails; the count is then 0, on top of the failure
        // reported above.
        const std::uint64_t count = info != nullptr ? info->State.Msgs : 0;
        jsStreamInfo_Destroy(info);
        return count;
    }

    vekshiptest::LoopbackServer server_;
    vekship::Config config_;
};

TEST_P(ResumingAfterAKill, SendsOnlyWhatTheStreamLacksPastTheDuplicateWindow) {
    const ResumeCase& c = GetParam();
    // The stream must exist before Publish, since a JetStream publish to a subject without a
    // stream gets no acknowledgement.
    ASSERT_EQ(vekship::CreateStream(config_), vekship::kExitGood);
    const std::string batch = vekshiptest::Batch(kId, 4);
    Write(std::filesystem::path("folder") / kFile, batch);
    vekship::Failure failure;
    // The acknowledgement handler is empty because Publish waits for each reply itself.
    const std::unique_ptr<vekship::NatsLink> link =
        vekship::NatsLink::Connect(config_, vekship::NatsLink::AckHandler{}, failure);
    ASSERT_TRUE(link) << failure.message;
    if (c.stateFile) {
        vekship::ShipState state;
        // Taken before the first Publish, so the lines stored below are later than this time. The
        // state lists no file, as if the kill came before a position was saved.
        state.publishedSinceMs = vekship::NowMs();
        ASSERT_EQ(vekship::SaveState(config_.stateFolder, state), "");
    }
    for (const std::uint64_t line : c.stored) {
        Publish(*link, batch, line);
    }
    // Past the duplicate window, the stream no longer knows the ids it stored.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // Stays false throughout, so both runs have to end by themselves once their work is done.
    const std::atomic<bool> stop{false};
    ASSERT_EQ(vekship::RunShipper(config_, true, stop), vekship::kExitGood);
    // One header and four events. A line sent again would raise the count, since its id is
    // forgotten by now, and a gap left open would lower it.
    EXPECT_EQ(StoredCount(*link), 5u);
    EXPECT_FALSE(std::filesystem::exists(config_.folder / kFile)) << "a shipped file is removed";
    ASSERT_EQ(vekship::RunCollector(config_, true, stop), vekship::kExitGood);
    // The stream can hold the lines out of order, such as 1, 2, 4 and then the missing 3 and 5,
    // yet the collected file must equal the batch byte for byte.
    EXPECT_EQ(Read(std::filesystem::path("out") / "m1" / kFile), batch);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumingAfterAKill, ::testing::ValuesIn(kResumes), vektest::CaseName());

} // namespace
