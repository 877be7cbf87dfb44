/*
 * Checks the shipper's saved state: a publishedSinceMs time and, for each batch file, a position
 * in lines and bytes. FormatState and ParseState are tested on text alone, first for a faithful
 * round trip and then with damage done to the text in between. The StateFolder tests use SaveState
 * and LoadState on a real folder, including a save that fails and a temporary left by another
 * process. TwoFiles supplies the state and Same compares it with what was read back.
 */
#include "ship_state.h"

#include "scratch_folder.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

vekship::ShipState TwoFiles() {
    vekship::ShipState state;
    state.publishedSinceMs = 1798773643105;
    state.files["a-1-0000000001.jsonl"] = {301, 48211};
    // A name with blanks shows that the parser takes the rest of the line as the name; the line
    // reads "file 7 900 name with blanks-2-0000000001.jsonl".
    state.files["name with blanks-2-0000000001.jsonl"] = {7, 900};
    return state;
}

bool Same(const vekship::ShipState& a, const vekship::ShipState& b) {
    // With equal sizes, finding each file of a in b is enough: b then has no room for a name that
    // a lacks.
    if (a.publishedSinceMs != b.publishedSinceMs || a.files.size() != b.files.size()) {
        return false;
    }
    for (const auto& [name, position] : a.files) {
        const auto other = b.files.find(name);
        if (other == b.files.end() || other->second.lines != position.lines || other->second.bytes != position.bytes) {
            return false;
        }
    }
    return true;
}

TEST(StateText, ReadsBackWhatWasWritten) {
    const vekship::StateResult read = vekship::ParseState(vekship::FormatState(TwoFiles()), "s");
    ASSERT_TRUE(read.state.has_value()) << read.error;
    EXPECT_TRUE(Same(*read.state, TwoFiles()));
}

struct Damage {
    const char* name;
    std::function<std::string(std::string)> apply;
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // If from does not occur, find gives npos and replace throws std::out_of_range, so a changed
    // format fails the test instead of passing the text on undamaged.
    return text.replace(text.find(from), from.size(), to);
}

// The first digit of the "since" line with its lowest bit flipped.
std::string FlipOneBit(std::string text) {
    // Six is the length of "since ". For TwoFiles the digit is '1' (0x31), which becomes '0'
    // (0x30): the line still holds a plain number, so its form does not give the damage away.
    const std::size_t at = text.find("since ") + 6;
    return text.replace(at, 1, 1, static_cast<char>(text.at(at) ^ 0x01));
}

// Covers changed, missing and added text. 301 turned into 302 is still a well-formed line, and
// LineAppended puts a well-formed line after the checksum. An empty text counts as damage, unlike
// a missing file, which is a first run.
const Damage kDamage[] = {
    {"OneDigitChanged", [](std::string t) { return Replaced(t, "file 301", "file 302"); }},
    {"OneBitFlipped", FlipOneBit},
    {"CutBeforeTheChecksum", [](std::string t) { return t.substr(0, t.rfind("check ")); }},
    {"CutWithinTheChecksum", [](std::string t) { return t.substr(0, t.size() - 5); }},
    {"LineAppended", [](std::string t) { return t + "file 1 1 x.jsonl\n"; }},
    {"LineDropped", [](std::string t) { return Replaced(t, "file 7 900 name with blanks-2-0000000001.jsonl\n", ""); }},
    {"Zeroed", [](std::string t) { return std::string(t.size(), '\0'); }},
    {"Empty", [](std::string) { return std::string(); }},
};

class DamagedState : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedState, IsNoticedAndGivesNoPosition) {
    const std::string text = GetParam().apply(vekship::FormatState(TwoFiles()));
    const vekship::StateResult read = vekship::ParseState(text, "/s/ship.state");
    EXPECT_FALSE(read.state.has_value());
    // rfind with position 0 matches at the start alone, so this tests for a prefix; the reason in
    // the parentheses is left open.
    EXPECT_EQ(read.error.rfind("the state file /s/ship.state is damaged (", 0), 0u) << read.error;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedState, ::testing::ValuesIn(kDamage), vektest::CaseName());

class StateFolder : public vekshiptest::ScratchFolder {};

TEST_F(StateFolder, NoStateFileIsAFirstRun) {
    const vekship::StateResult read = vekship::LoadState(folder_);
    // A missing file still gives a state, an empty one; found is what tells it apart from a state
    // that was loaded.
    ASSERT_TRUE(read.state.has_value());
    EXPECT_FALSE(read.found);
    EXPECT_TRUE(read.state->files.empty());
}

TEST_F(StateFolder, ASaveReplacesTheFileWholeAndLeavesNoTemporary) {
    // Saves an empty state first, so that the second save has a file to replace.
    ASSERT_EQ(vekship::SaveState(folder_, vekship::ShipState{}), "");
    ASSERT_EQ(vekship::SaveState(folder_, TwoFiles()), "");
    const vekship::StateResult read = vekship::LoadState(folder_);
    ASSERT_TRUE(read.state.has_value()) << read.error;
    EXPECT_TRUE(read.found);
    EXPECT_TRUE(Same(*read.state, TwoFiles()));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    // The state file must be the one entry left; a temporary not renamed or removed would add a
    // second name.
    EXPECT_EQ(names, std::vector<std::string>{vekship::kStateFileName});
}

TEST_F(StateFolder, ASaveThatFailsLeavesTheLastStateAsItWas) {
    ASSERT_EQ(vekship::SaveState(folder_, TwoFiles()), "");
    // The temporary's name taken by a folder: the write fails before anything is renamed.
    fs::create_directories(
        folder_ / (std::string(vekship::kStateFileName) + "." + std::to_string(vektools::ProcessId()) + ".tmp"));
    // Tries to save an empty state, so that a save which got through in spite of the error would
    // show as lost positions below.
    EXPECT_NE(vekship::SaveState(folder_, vekship::ShipState{}), "");
    const vekship::StateResult read = vekship::LoadState(folder_);
    ASSERT_TRUE(read.state.has_value()) << read.error;
    EXPECT_TRUE(Same(*read.state, TwoFiles()));
}

TEST_F(StateFolder, AKilledWritersTemporaryIsNoState) {
    ASSERT_EQ(vekship::SaveState(folder_, TwoFiles()), "");
    // The leftover starts like a state but has no checksum line, and its since value differs from
    // that of TwoFiles. Reading it in place of the real file would give either an error or a wrong
    // state.
    Write(std::string(vekship::kStateFileName) + ".999999.tmp", "vekanalytics-ship state 1\nsince 0\n");
    const vekship::StateResult read = vekship::LoadState(folder_);
    ASSERT_TRUE(read.state.has_value()) << read.error;
    EXPECT_TRUE(Same(*read.state, TwoFiles()));
}

} // namespace
