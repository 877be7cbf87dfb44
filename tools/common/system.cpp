/*
 * Sets the SYSTEMDRIVE variable and reads it back, throwing when the value did not take.
 */
#include "vektools/system.h"

#include "vektools/environment.h"

#include <stdexcept>

namespace vektools {

void SetSystemDrive(const std::string& drive) {
    SetVariable("SYSTEMDRIVE", drive);
    if (GetVariable("SYSTEMDRIVE") != drive) {
        throw std::runtime_error("cannot set SYSTEMDRIVE");
    }
}

} // namespace vektools
