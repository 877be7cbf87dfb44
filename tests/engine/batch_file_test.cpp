#include "engine_fixture.h"

#include "support/case_name.h"

#include <chrono>
#include <ctime>
#include <ostream>
#include <regex>
#include <set>
#include <thread>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace engine_test {
namespace {

std::int64_t NumberOf(const nlohmann::ordered_json& event) { return event.at("n").get<std::int64_t>(); }

// yyyyMMddTHHmmssSSS of a system clock time, in UTC.
std::string UtcText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", std::gmtime(&seconds));
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::string ms = std::to_string(millis);
    return text + std::string(3 - ms.size(), '0') + ms;
}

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

TEST_F(EngineTest, BatchIdsDifferFromBatchToBatch) {
    std::set<std::string> ids;
    constexpr int kBatches = 200;
    for (std::int64_t i = 0; i < kBatches; ++i) {
        Submit(NumberedEvent(i));
        impl_->Flush();
    }
    for (const Batch& batch : Batches()) {
        const std::string id = batch.header.at("batchId").get<std::string>();
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kBatches));
}

TEST_F(EngineTest, NamesCarryTimeProcessAndSequenceAndSortInWriteOrder) {
    impl_->SetFileNamePrefix(L"vek_");
    const auto before = std::chrono::system_clock::now();
    for (std::int64_t i = 0; i < 5; ++i) {
        Submit(NumberedEvent(i));
        impl_->Flush();
    }
    const auto after = std::chrono::system_clock::now();

    const std::vector<Batch> batches = Batches(); // in name order
    ASSERT_EQ(batches.size(), 5u);
    const std::regex pattern(R"(vek_(\d{8}T\d{9})Z-(\d+)-(\d{10,})\.jsonl)");
    std::string previousSequence;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(batches[i].name, match, pattern)) << batches[i].name;
        EXPECT_LE(UtcText(before), match[1].str()) << batches[i].name;
        EXPECT_GE(UtcText(after), match[1].str()) << batches[i].name;
        EXPECT_EQ(match[2].str(), std::to_string(ProcessId()));
        EXPECT_LT(previousSequence, match[3].str());
        previousSequence = match[3].str();
        ASSERT_EQ(batches[i].events.size(), 1u);
        EXPECT_EQ(NumberOf(batches[i].events[0]), static_cast<std::int64_t>(i)) << "written out of name order";
    }
}

TEST_F(EngineTest, BackslashesInTheSavePathSeparateFolders) {
    const fs::path nested = folder_ / "a" / "b";
    fs::create_directories(nested);
    std::wstring path = SavePath(folder_);
    path += L"a\\b\\";
    impl_->SetAnalyticsSavePath(path);
    Submit(NumberedEvent(7));
    impl_->Flush();
    const std::vector<Batch> batches = BatchesIn(nested);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(NumbersIn(batches), std::vector<std::int64_t>{7});
}

struct PrefixCase {
    std::wstring prefix;
    std::wstring expected;
};

TEST_F(EngineTest, PrefixOnlyShapesTheNameInsideTheSaveFolder) {
    const std::vector<PrefixCase> cases = {
        {L"", L""},
        {L"app-1_", L"app-1_"},
        {L"../up", L"___up"},
        {L"..\\..\\up", L"______up"},
        {L"C:up", L"C_up"},
        {L"a/b\\c", L"a_b_c"},
        {L"<>:\"|?*", L"_______"},
        {std::wstring(L"a\0b\tc\x1F", 6), L"a_b_c_"},
        {L"NUL.", L"NUL_"},
        {L"\u00C3\u00A9", L"\u00C3\u00A9"},
#if !defined(_WIN32)
        // Each unit stands for the byte it was widened from.
        {L"\u012F\u015C", L"__"},
#endif
    };
    const std::wregex rest(LR"(\d{8}T\d{9}Z-\d+-\d{10,}\.jsonl)");
    for (const PrefixCase& c : cases) {
        impl_->SetFileNamePrefix(c.prefix);
        Submit(NumberedEvent(1));
        impl_->Flush();
        const std::vector<fs::path> written = Entries(folder_);
        ASSERT_EQ(written.size(), 1u) << "prefix case " << (&c - cases.data());
        const std::wstring name = NameUnits(written[0]);
        EXPECT_EQ(name.substr(0, c.expected.size()), c.expected) << "prefix case " << (&c - cases.data());
        EXPECT_TRUE(std::regex_match(name.substr(c.expected.size()), rest)) << "prefix case " << (&c - cases.data());
        fs::remove(written[0]);
        EXPECT_EQ(Entries(root_), std::vector<fs::path>{folder_}) << "prefix case " << (&c - cases.data());
    }
}

// A character of several units repeated: the name must be cut at a character's boundary.
struct LongPrefix {
    const char* name;
    std::wstring character; // the units of one character (bytes elsewhere, UTF-16 on Windows)
    std::size_t repeat;
};

void PrintTo(const LongPrefix& c, std::ostream* out) { *out << c.name; }

const LongPrefix kLongPrefixes[] = {
    {"ascii_300", L"a", 300},
#if defined(_WIN32)
    {"surrogate_pairs", L"\xD83D\xDE00", 150},
#else
    {"two_byte_utf8", L"\xC3\xA9", 150},
    {"three_byte_utf8", L"\xE2\x82\xAC", 100},
    {"four_byte_utf8", L"\xF0\x9F\x98\x80", 75},
#endif
};

class LongPrefixName : public EngineTest, public ::testing::WithParamInterface<LongPrefix> {};

// A prefix too long for a file name is shortened, at a character's boundary, so that the batch
// file's name and its temporary's both fit in 255 units.
TEST_P(LongPrefixName, IsShortenedToFitAtACharactersBoundary) {
    std::wstring prefix;
    for (std::size_t i = 0; i < GetParam().repeat; ++i) {
        prefix += GetParam().character;
    }
    impl_->SetFileNamePrefix(prefix);
    Submit(NumberedEvent(1));
    impl_->Flush();

    const std::vector<fs::path> written = Entries(folder_);
    ASSERT_EQ(written.size(), 1u);
    const std::wstring name = NameUnits(written[0]);
    const std::size_t temporaryExtra = 1 + 32 + 4; // ".<batch id>.tmp"
    EXPECT_LE(name.size() + temporaryExtra, 255u) << name.size();
    const std::size_t kept = name.find_first_of(L"0123456789");
    ASSERT_NE(kept, std::wstring::npos);
    EXPECT_EQ(kept % GetParam().character.size(), 0u) << "cut inside a character";
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(name.substr(0, kept), prefix.substr(0, kept));
    EXPECT_EQ(NumbersIn(Batches()), std::vector<std::int64_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Prefixes, LongPrefixName, ::testing::ValuesIn(kLongPrefixes), vektest::CaseName());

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

#if !defined(_WIN32)
// A write that fails halfway (here: a file size limit, as a full disk would) leaves no file.
TEST_F(EngineTest, WriteFailingHalfwayLeavesNoFile) {
    for (std::int64_t i = 0; i < 50; ++i) {
        Submit(NumberedEvent(i));
    }
    {
        FileSizeLimit limit(256);
        impl_->Flush();
    }

    EXPECT_TRUE(Entries(folder_).empty());
    impl_->Flush();
    EXPECT_EQ(NumbersIn(Batches()), Range(0, 50));
}
#endif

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

struct VanishedFolder {
    const char* name;
    int levelsRemoved; // how many levels above the save folder go too
};

void PrintTo(const VanishedFolder& c, std::ostream* out) { *out << c.name; }

const VanishedFolder kVanishedFolders[] = {
    {"save_folder", 0},
    {"with_two_levels_above", 2},
};

class FolderRecreated : public EngineTest, public ::testing::WithParamInterface<VanishedFolder> {};

TEST_P(FolderRecreated, BeforeTheNextWrite) {
    const fs::path nested = folder_ / "a" / "b";
    fs::create_directories(nested);
    impl_->SetAnalyticsSavePath(SavePath(nested));
    Submit(NumberedEvent(0));
    impl_->Flush();
    fs::path gone = nested;
    for (int level = 0; level < GetParam().levelsRemoved; ++level) {
        gone = gone.parent_path();
    }
    fs::remove_all(gone);
    Submit(NumberedEvent(1));
    impl_->Flush();
    EXPECT_EQ(NumbersIn(BatchesIn(nested)), std::vector<std::int64_t>{1});
    EXPECT_EQ(SumOf(BatchesIn(nested), "dropped"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Vanished, FolderRecreated, ::testing::ValuesIn(kVanishedFolders), vektest::CaseName());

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

TEST_F(EngineTest, SecondInitializeKeepsWhatIsHeld) {
    Submit(NumberedEvent(1));
    Container()->Initialize();
    EXPECT_EQ(Container()->GetImpl(), impl_);
    EXPECT_EQ(HeldCount(), 1u);
}

TEST_F(EngineTest, UnInitializeFlushesAndLeavesTheObjectUsable) {
    Submit(NumberedEvent(1));
    AnalyticsImpl* fetchedBefore = Container()->GetImpl();
    Container()->UnInitialize();
    EXPECT_EQ(Container()->GetImpl(), nullptr);
    EXPECT_EQ(NumbersIn(Batches()), std::vector<std::int64_t>{1});

    // A thread that fetched the object just before the stop still finds it alive.
    {
        std::lock_guard<std::mutex> lock(*fetchedBefore->dataMutex);
        fetchedBefore->GetUserDataNode()->append(NumberedEvent(2));
    }
    Container()->Flush(); // stopped: nothing to flush through
    EXPECT_EQ(Batches().size(), 1u);

    Container()->Initialize();
    EXPECT_EQ(Container()->GetImpl(), fetchedBefore);
    Container()->Flush();
    EXPECT_EQ(NumbersIn(Batches()), (std::vector<std::int64_t>{1, 2}));
}

} // namespace
} // namespace engine_test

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
