// The archive manager's status change, through the exported interface.

#include "VekAnalytics/JobHouseAnalytics.h"

#include "support/recorded_events.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using eventtext::EventTest;
using eventtext::OnlyEvent;

class ArchiveStatus : public EventTest {};

TEST_F(ArchiveStatus, OneIsEnabledEveryOtherValueDisabled) {
    struct Case {
        int status;
        const char* text;
        const char* tag;
    };
    const std::vector<Case> cases = {
        {1, "1", "enabled"},
        {0, "0", "disabled"},
        {-1, "-1", "disabled"},
        {2, "2", "disabled"},
        {INT_MIN, "-2147483648", "disabled"},
        {INT_MAX, "2147483647", "disabled"},
    };
    for (const Case& k : cases) {
        recording::Reset();
        VekAnalytics::JobHouseAnalytics::JobHouseStatusChange(k.status);
        EXPECT_EQ(OnlyEvent(), "{action=\"ArchiveManagerStatusChange\",data={enabled=\"" + std::string(k.text) +
                                   "\"},tags={\"archiveManager\",\"" + k.tag + "\"}}")
            << k.status;
    }
}

TEST_F(ArchiveStatus, CarriesNoCommonTags) {
    SetCommonTags({{"site", "A"}});
    VekAnalytics::JobHouseAnalytics::JobHouseStatusChange(1);
    EXPECT_EQ(OnlyEvent(),
              "{action=\"ArchiveManagerStatusChange\",data={enabled=\"1\"},tags={\"archiveManager\",\"enabled\"}}");
}

TEST(ArchiveStatusSwitchOff, NothingIsBuiltAndTheEngineIsNotTouched) {
    eventtext::ExpectNothingWhileOff([] { VekAnalytics::JobHouseAnalytics::JobHouseStatusChange(1); });
}

} // namespace
