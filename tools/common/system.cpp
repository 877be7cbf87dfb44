#include "vektools/system.h"

#include "vektools/environment.h"

#include <filesystem>
#include <stdexcept>

namespace vektools {

void SetSystemDrive(const std::string& given) {
#if defined(_WIN32)
    const std::string& drive = given;
#else
    // The library ignores a relative drive outside Windows: a folder named on a command line
    // relative to the current one is made absolute.
    const std::string drive = given.empty() ? given : std::filesystem::absolute(given).string();
#endif
    SetVariable("SYSTEMDRIVE", drive);
    if (GetVariable("SYSTEMDRIVE") != drive) {
        throw std::runtime_error("cannot set SYSTEMDRIVE");
    }
}

} // namespace vektools
