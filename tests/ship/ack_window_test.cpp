/*
 * Checks the window that tracks sent lines until they are answered. Adding a slot gives a token,
 * answers come back by token in whatever order, and lines leave the window only from its front, in
 * the order they were added. A failed line holds back those behind it until it has been taken for
 * sending again and acknowledged.
 */
#include "ack_window.h"

#include "support/case_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One answer to a sent slot (by its token), and the lines that leave the window after it.
struct Step {
    std::uint64_t token;
    bool acknowledged;
    std::vector<std::uint64_t> passed;
};

struct AnswerCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

const AnswerCase kAnswers[] = {
    {"InOrder", {{0, true, {1}}, {1, true, {2}}, {2, true, {3}}, {3, true, {4}}}},
    {"Reversed", {{3, true, {}}, {2, true, {}}, {1, true, {}}, {0, true, {1, 2, 3, 4}}}},
    {"MiddleFirst", {{2, true, {}}, {0, true, {1}}, {3, true, {}}, {1, true, {2, 3, 4}}}},
    {"AFailureHoldsTheLinesBehindIt", {{1, false, {}}, {0, true, {1}}, {2, true, {}}, {3, true, {}}}},
    {"AnswerTwiceCountsOnce", {{1, true, {}}, {1, true, {}}, {0, true, {1, 2}}}},
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, APositionNeverPassesAnUnacknowledgedLine) {
    vekship::AckWindow window;
    for (std::uint64_t line = 1; line <= 4; ++line) {
        EXPECT_EQ(window.Add(vekship::Slot{"f.jsonl", line, line * 10, "", "", 0}, false), line - 1);
    }
    for (const Step& step : GetParam().steps) {
        if (step.acknowledged) {
            window.Acknowledge(step.token);
        } else {
            window.Fail(step.token);
        }
        std::vector<std::uint64_t> passed;
        // Taking also removes the slots, so a step lists just the lines its own answer set free.
        for (const vekship::Slot& slot : window.TakeAcknowledged()) {
            passed.push_back(slot.line);
        }
        EXPECT_EQ(passed, step.passed) << "after the answer to token " << step.token;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Answers, ::testing::ValuesIn(kAnswers), vektest::CaseName());

TEST(AckWindow, AFailedLineIsSentAgainAndThenLetsTheOthersPass) {
    vekship::AckWindow window;
    for (std::uint64_t line = 1; line <= 3; ++line) {
        window.Add(vekship::Slot{"f.jsonl", line, 0, "", "", 100 + static_cast<std::int64_t>(line)}, false);
    }
    window.Fail(0);
    window.Acknowledge(1);
    window.Fail(2);
    EXPECT_TRUE(window.HasFailed());
    // A failed line counts as answered until TakeFailed hands it out; from then on it is awaited
    // again, hence the 2 below.
    EXPECT_EQ(window.Unanswered(), 0u);
    EXPECT_EQ(window.TakeFailed(), (std::vector<std::uint64_t>{0, 2}));
    EXPECT_FALSE(window.HasFailed());
    EXPECT_EQ(window.Unanswered(), 2u);
    // Sent times are 101, 102 and 103, and token 0, the oldest, is waiting again.
    EXPECT_EQ(window.OldestSentMs(), 101);
    window.Acknowledge(2);
    EXPECT_TRUE(window.TakeAcknowledged().empty());
    window.Acknowledge(0);
    EXPECT_EQ(window.TakeAcknowledged().size(), 3u);
    EXPECT_EQ(window.Size(), 0u);
    EXPECT_FALSE(window.OldestSentMs().has_value());
}

TEST(AckWindow, ALineTheStreamHoldsAlreadyPassesWithoutAnAnswer) {
    vekship::AckWindow window;
    window.Add(vekship::Slot{"f.jsonl", 1, 0, "", "", 0}, true);
    window.Add(vekship::Slot{"f.jsonl", 2, 0, "", "", 0}, false);
    window.Add(vekship::Slot{"f.jsonl", 3, 0, "", "", 0}, true);
    EXPECT_EQ(window.Unanswered(), 1u);
    EXPECT_EQ(window.TakeAcknowledged().size(), 1u);
    window.Acknowledge(1);
    EXPECT_EQ(window.TakeAcknowledged().size(), 2u);
}

} // namespace
