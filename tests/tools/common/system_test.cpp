// The process environment as the tools set it.

#include "vektools/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(SystemDrive, IsSetInTheProcessEnvironment) {
    vektools::SetSystemDrive("/tmp/vek drive");
    const char* value = std::getenv("SYSTEMDRIVE");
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
