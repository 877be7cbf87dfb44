// The text tables the tools print.

#include "vektools/table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The longest quoted word is 15 wide and the shorter ones are padded to it. The row with one cell
// ends there, without trailing spaces.
TEST(Table, NumbersStandRightAndTextLeft) {
    vektools::Table table({"action", "events", "first seen"});
    table.Add({"\"Print\"", "7", "a.jsonl:2:1"});
    table.Add({"\"a longer word\"", "12345", "b.jsonl:10:1"});
    table.Add({"\"short\""});
    std::ostringstream out;
    table.Print(out);
    EXPECT_EQ(out.str(), "  action           events  first seen\n"
                         "  \"Print\"               7  a.jsonl:2:1\n"
                         "  \"a longer word\"   12345  b.jsonl:10:1\n"
                         "  \"short\"\n");
    EXPECT_EQ(table.Rows(), 3u);
}

// The "x" makes the whole second column text, so its "1" stands left. "-12" counts as a number and
// sets a width of 3.
TEST(Table, ColumnWithOneTextCellIsLeftAligned) {
    vektools::Table table({"n", "what"});
    table.Add({"-12", "1"});
    table.Add({"3", "x"});
    std::ostringstream out;
    table.Print(out, "");
    EXPECT_EQ(out.str(), "  n  what\n-12  1\n  3  x\n");
}

} // namespace
