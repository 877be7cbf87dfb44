#include "VekAnalytics/JobHouseAnalytics.h"
#include "VekAnalytics/VekAnalytics.h"

#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using eventtext::EventTest;
using eventtext::OnlyEvent;
using Tags = std::vector<std::string>;

// One row per kind of command. The pointer types also choose between overloads: the same name,
// such as ButtonAction, fills both archive and archiveWithTags, and the parameter list of the
// member decides which function is taken.
struct Command {
    const char* name;
    void (*archive)(const std::string&);
    void (*archiveWithTags)(const std::string&, const Tags&);
    void (*generic)(const std::string&, const Tags&);
    const char* category;
};

// GoogleTest finds this by name and prints the parameter with it; without it a failure message
// would show the bytes of the struct.
void PrintTo(const Command& command, std::ostream* out) { *out << command.name; }

const Command kCommands[] = {
    {"Button", &VekAnalytics::JobHouseAnalytics::ButtonAction, &VekAnalytics::JobHouseAnalytics::ButtonAction,
     &VekAnalytics::ButtonAction, "button"},
    {"MainMenu", &VekAnalytics::JobHouseAnalytics::MainMenuAction, &VekAnalytics::JobHouseAnalytics::MainMenuAction,
     &VekAnalytics::MainMenuAction, "main menu"},
    {"RightClick", &VekAnalytics::JobHouseAnalytics::RightClickAction,
     &VekAnalytics::JobHouseAnalytics::RightClickAction, &VekAnalytics::RightClickAction, "context menu"},
    {"Toolbar", &VekAnalytics::JobHouseAnalytics::ToolbarAction, &VekAnalytics::JobHouseAnalytics::ToolbarAction,
     &VekAnalytics::ToolbarAction, "tool bar"},
};

// The commands' action words are the caller's own.
class ArchiveCommand : public EventTest, public ::testing::WithParamInterface<Command> {
protected:
    ArchiveCommand() { callerWords = true; }
};

// The tags must come already quoted and separated by commas, since they are pasted in unchanged:
// action Restore with the text "X", quotes included, gives {action="Restore",tags={"X"}}.
std::string ClickEvent(const std::string& action, const std::string& tags) {
    return "{action=\"" + action + "\",tags={" + tags + "}}";
}

TEST_P(ArchiveCommand, ArchiveTagStandsAfterTheCallersTagsAndBeforeClick) {
    const Command& c = GetParam();
    const std::string click = std::string("\"click\",\"") + c.category + "\"";
    struct Case {
        bool withTags;
        Tags tags;
        std::string expectedTags;
    };
    // An empty list must give the same event as the overload without tags, and the last row shows
    // that neither a repeated archive tag nor an empty tag is dropped.
    const std::vector<Case> cases = {
        {false, {}, "\"archiveManager\"," + click},
        {true, {}, "\"archiveManager\"," + click},
        {true, {"A", "B"}, "\"A\",\"B\",\"archiveManager\"," + click},
        {true, {"archiveManager", ""}, "\"archiveManager\",\"\",\"archiveManager\"," + click},
    };
    for (const Case& k : cases) {
        // The comparison below is for one event, so what the previous row recorded has to go
        // first.
        recording::Reset();
        if (k.withTags) {
            c.archiveWithTags("Archive Jobs", k.tags);
        } else {
            c.archive("Archive Jobs");
        }
        EXPECT_EQ(OnlyEvent(), ClickEvent("Archive Jobs", k.expectedTags)) << k.expectedTags;
    }
}

TEST_P(ArchiveCommand, CommonTagsEndTheList) {
    const Command& c = GetParam();
    // Given as site, then b, but expected as b, then site: the tail is in key order, and an empty
    // value still leaves the key and its colon.
    SetCommonTags({{"site", "A"}, {"b", ""}});
    c.archive("");
    c.archiveWithTags("Restore", {"X"});
    const std::string tail = std::string("\"click\",\"") + c.category + "\",\"b:\",\"site:A\"";
    const std::vector<std::string> expected = {
        ClickEvent("", "\"archiveManager\"," + tail),
        ClickEvent("Restore", "\"X\",\"archiveManager\"," + tail),
    };
    EXPECT_EQ(eventtext::RecordedEvents(), expected);
}

// The archive manager's command is the generic one with the archive tag added to the caller's.
TEST_P(ArchiveCommand, EqualsTheGenericCommandWithTheArchiveTag) {
    const Command& c = GetParam();
    SetCommonTags({{"site", "A"}});
    c.archiveWithTags("Delete", {"T"});
    c.generic("Delete", {"T", "archiveManager"});
    const std::vector<std::string> events = eventtext::RecordedEvents();
    // Stops the test here if the count is wrong, since the next line indexes both elements.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], events[1]);
}

INSTANTIATE_TEST_SUITE_P(Commands, ArchiveCommand, ::testing::ValuesIn(kCommands), vektest::CaseName());

TEST(ArchiveSwitchOff, NothingIsBuiltAndTheEngineIsNotTouched) {
    eventtext::ExpectNothingWhileOff([] {
        for (const Command& c : kCommands) {
            c.archive("a");
            c.archiveWithTags("a", {"t"});
        }
    });
}

} // namespace
