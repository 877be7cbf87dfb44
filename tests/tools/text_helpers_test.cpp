/*
 * Checks the text table by comparing its whole printed output, and the SYSTEMDRIVE setting by
 * reading it back with getenv. The drive tests change the environment of the whole process, so
 * each sets its own value before it reads one and does not depend on the order of the tests.
 */
#include "vektools/system.h"
#include "vektools/table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

TEST(Table, NumbersStandRightAndTextLeft) {
    vektools::Table table({"action", "events", "first seen"});
    table.Add({"\"Print\"", "7", "a.jsonl:2:1"});
    table.Add({"\"a longer word\"", "12345", "b.jsonl:10:1"});
    // A row may have fewer cells than the headings. Its line then ends after its last cell,
    // without padding, and the missing cell does not stop "events" from being right-aligned.
    table.Add({"\"short\""});
    std::ostringstream out;
    table.Print(out);
    EXPECT_EQ(out.str(),
              "  action           events  first seen\n"
              "  \"Print\"               7  a.jsonl:2:1\n"
              "  \"a longer word\"   12345  b.jsonl:10:1\n"
              "  \"short\"\n");
    EXPECT_EQ(table.Rows(), 3u);
}

// The "x" makes the whole second column text, so the "1" above it stands left. "-12" still counts
// as a number, so "3" is padded to width 3. The empty second argument of Print removes the
// two-space indent seen in the test above.
TEST(Table, ColumnWithOneTextCellIsLeftAligned) {
    vektools::Table table({"n", "what"});
    table.Add({"-12", "1"});
    table.Add({"3", "x"});
    std::ostringstream out;
    table.Print(out, "");
    EXPECT_EQ(out.str(), "  n  what\n-12  1\n  3  x\n");
}

TEST(SystemDrive, IsSetInTheProcessEnvironment) {
    vektools::SetSystemDrive("/tmp/vek drive");
    const char* value = std::getenv("SYSTEMDRIVE");
    // Must stop the test here, because building a std::string from a null pointer is undefined.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), "/tmp/vek drive");
}

#if !defined(_WIN32)
// The library ignores a relative drive outside Windows, so a tool's relative --drive would
// otherwise send the batches to the user's state folder.
TEST(SystemDrive, RelativeFolderIsMadeAbsolute) {
    vektools::SetSystemDrive("vek drive");
    const char* value = std::getenv("SYSTEMDRIVE");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), (std::filesystem::current_path() / "vek drive").string());
}
#endif

} // namespace
