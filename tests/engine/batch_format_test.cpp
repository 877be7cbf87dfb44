#include "batch_format.h"

#include "engine_fixture.h"
#include "support/case_name.h"
#include "vekshared/count_file.h"
#include "vektools/saved_batch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <utility>

namespace {

using analytics_engine::Batch;
using analytics_engine::BatchCounts;
using analytics_engine::BuildBatch;
using analytics_engine::EngineSettings;

Batch EventsNumbered(std::int64_t count) {
    AnalyticsNode events;
    for (std::int64_t i = 0; i < count; ++i) {
        AnalyticsNode event;
        event.append("action", AnalyticsNode(std::string("test")));
        event.append("n", AnalyticsNode(i));
        events.append(event);
    }
    Batch batch;
    batch.events = static_cast<std::size_t>(count);
    batch.parts.push_back(analytics_engine::Handover{std::move(events), 0, 0, 1});
    return batch;
}

const std::string kBatchId(32, 'a');

// Read back by the tools' reader, which must find nothing to object to.
vektools::SavedBatch ReadBack(const std::string& content) {
    vektools::SavedBatch saved = vektools::ReadBatchContent("test.jsonl", content);
    for (const vektools::ReadProblem& problem : saved.problems) {
        ADD_FAILURE() << problem.line << ":" << problem.column << ": " << problem.message;
    }
    return saved;
}

// Application strings longer than a header can hold, one of them with a multi-byte sequence
// across the cut and one of control characters (six bytes each, escaped): the header keeps a
// start of each, and its batch id stays readable by the claim rule.
TEST(BatchHeader, StaysWithinTheMostAReaderTakesWhateverTheApplicationsStrings) {
    const std::string longest(vekshared::kMostHeaderBytes, 'a');
    std::string accentedUtf8 = std::string(vekshared::kMostHeaderBytes / 32 - 1, 'b');
    for (int i = 0; i < 20000; ++i) {
        accentedUtf8 += "\xC3\xA9";
    }
    const std::string controls(vekshared::kMostHeaderBytes, '\x01');
    const std::string content =
        BuildBatch({longest, accentedUtf8, controls}, kBatchId, BatchCounts{}, EventsNumbered(1));
    const std::string header = content.substr(0, content.find('\n'));
    EXPECT_LE(header.size(), vekshared::kMostHeaderBytes);
    EXPECT_EQ(vekshared::HeaderBatchId(header), kBatchId);
    const vektools::SavedBatch saved = ReadBack(content);
    const vektools::Json& appInfo = saved.header.at("appInfo");
    for (const auto& [member, whole] : {std::pair<const char*, const std::string*>{"info1", &longest},
                                        {"info2", &accentedUtf8},
                                        {"info3", &controls}}) {
        const std::string kept = appInfo.at(member).get<std::string>();
        EXPECT_GE(kept.size(), vekshared::kMostHeaderBytes / 32 - 1) << member;
        EXPECT_EQ(whole->compare(0, kept.size(), kept), 0) << member << " is not a start of the string given";
    }
}

TEST(BatchHeader, SaysWhichFormatAndWhichEngineWroteIt) {
    const std::string content = BuildBatch({"a", "b", "c"}, kBatchId, BatchCounts{4, 5}, EventsNumbered(2));
    const vektools::SavedBatch saved = ReadBack(content);
    const vektools::Json expected = {{"format", analytics_engine::kBatchFormatVersion},
                                     {"engine", VEK_ENGINE_VERSION},
                                     {"appInfo", {{"info1", "a"}, {"info2", "b"}, {"info3", "c"}}},
                                     {"batchId", kBatchId},
                                     {"dropped", 4},
                                     {"removed", 5},
                                     {"events", 2}};
    EXPECT_EQ(saved.header, expected);
    EXPECT_EQ(saved.formatVersion, analytics_engine::kBatchFormatVersion);
    EXPECT_EQ(saved.events.size(), 2u);
    EXPECT_TRUE(analytics_engine::IsCompleteBatch(content));
}

// The first header after a start: the settings that differ and the values ignored, in their
// own members before "events", which readers (and the engine's own leftover check) still find.
TEST(BatchHeader, ListsTheSettingsReadWhenAsked) {
    EngineSettings settings;
    settings.changed = {{"VEKANALYTICS_QUOTA_BYTES", "200000"}, {"VEKANALYTICS_SYNC_EACH_FILE", "true"}};
    // An ignored value is the user's text: quotes, a newline, a lone byte and the header's own
    // last member must not break the line or fool a reader.
    const std::string odd = "\",\"events\":9}\n\xff";
    settings.ignored = {{"VEKANALYTICS_MAX_DELAY_MS", odd}};
    BatchCounts counts;
    counts.settings = &settings;
    const std::string content = BuildBatch({}, kBatchId, counts, EventsNumbered(3));
    const vektools::SavedBatch saved = ReadBack(content);
    ASSERT_TRUE(saved.header.is_object());
    EXPECT_EQ(saved.header.at("settings"),
              vektools::Json({{"VEKANALYTICS_QUOTA_BYTES", 200000}, {"VEKANALYTICS_SYNC_EACH_FILE", true}}));
    EXPECT_EQ(saved.header.at("ignored"),
              vektools::Json({{"VEKANALYTICS_MAX_DELAY_MS", "\",\"events\":9}\n\xef\xbf\xbd"}}));
    EXPECT_EQ(saved.header.at("events"), 3);
    EXPECT_EQ(analytics_engine::HeaderEventCount(content.substr(0, content.find('\n'))), 3);
    EXPECT_TRUE(analytics_engine::IsCompleteBatch(content));

    settings.ignored.clear();
    const vektools::SavedBatch onlyChanged = ReadBack(BuildBatch({}, kBatchId, counts, EventsNumbered(1)));
    EXPECT_TRUE(onlyChanged.header.contains("settings"));
    EXPECT_FALSE(onlyChanged.header.contains("ignored")) << "a member only when it lists something";
}

struct HeaderCase {
    const char* name;
    const char* line;
    std::int64_t events;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

const HeaderCase kHeaders[] = {
    {"Current", R"({"format":2,"engine":"1.0.0","appInfo":{},"batchId":"x","dropped":0,"removed":0,"events":12})", 12},
    {"BeforeTheFormatMember", R"({"appInfo":{},"dropped":0,"events":7})", 7},
    {"Zero", R"({"appInfo":{},"events":0})", 0},
    {"Greatest", R"({"appInfo":{},"events":9223372036854775807})", INT64_MAX},
    {"BeyondTheGreatest", R"({"appInfo":{},"events":9223372036854775808})", -1},
    {"Negative", R"({"appInfo":{},"events":-1})", -1},
    {"Empty", R"({"appInfo":{},"events":})", -1},
    {"NotLast", R"({"events":3,"appInfo":{}})", -1},
    {"Unclosed", R"({"appInfo":{},"events":3)", -1},
    {"Fraction", R"({"appInfo":{},"events":3.5})", -1},
};

class HeaderEventCountOf : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderEventCountOf, IsTheLastMembersCountOrNone) {
    EXPECT_EQ(analytics_engine::HeaderEventCount(GetParam().line), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderEventCountOf, ::testing::ValuesIn(kHeaders), vektest::CaseName());

// A leftover temporary is finished only when it holds a whole batch: of this engine, or of one
// that wrote no "format" member yet.
TEST(CompleteBatch, IsAWholeBatchOfEitherHeaderShape) {
    EXPECT_TRUE(analytics_engine::IsCompleteBatch("{\"appInfo\":{},\"events\":1}\n{\"n\":1}\n"));
    EXPECT_FALSE(analytics_engine::IsCompleteBatch("{\"n\":1,\"events\":1}\n{\"n\":1}\n")) << "not a header";
    EXPECT_FALSE(analytics_engine::IsCompleteBatch("{\"format\":2,\"events\":2}\n{\"n\":1}\n")) << "one line short";
    EXPECT_FALSE(analytics_engine::IsCompleteBatch("{\"format\":2,\"events\":1}\n{\"n\":1}")) << "unended";
}

} // namespace

namespace engine_test {
namespace {

// As the engine writes a batch, read back from its file.
TEST_F(EngineTest, HeaderThenOneLinePerEventInOrder) {
    impl_->SetAppInfo("client", "2.1", "site A");
    for (std::int64_t i = 0; i < 3; ++i) {
        Submit(NumberedEvent(i));
    }
    impl_->Flush();
    EXPECT_EQ(HeldCount(), 0u);

    const std::vector<Batch> batches = Batches();
    ASSERT_EQ(batches.size(), 1u);
    const std::string batchId = batches[0].header.value("batchId", "");
    EXPECT_TRUE(std::regex_match(batchId, std::regex("[0-9a-f]{32}"))) << batchId;
    const nlohmann::ordered_json expected = {{"format", 2},
                                             {"engine", VEK_ENGINE_VERSION},
                                             {"appInfo", {{"info1", "client"}, {"info2", "2.1"}, {"info3", "site A"}}},
                                             {"batchId", batchId},
                                             {"dropped", 0},
                                             {"removed", 0},
                                             {"events", 3}};
    EXPECT_EQ(batches[0].header, expected);
    EXPECT_EQ(NumbersIn(batches), Range(0, 3));
}

} // namespace
} // namespace engine_test
