#pragma once

// The single sign-on flow: the sign-on window opened and how the attempt ended.

#include "VekAnalytics/Export.h"

#include <cstdint>

namespace VekAnalytics {
namespace SSOAnalytics {

// Recorded under "window": "VekSSOLoginWindow", "VekSSOLoginWebviewWindow"; any other value "".
enum class SSOLoginWindow : std::int32_t {
    LoginWindow = 0,
    LoginWebviewWindow = 1,
};

// Recorded under "result" as the enumerator's name; any other value "".
enum class SSOLoginProcessResult : std::int32_t {
    Unknown = 0,
    Success = 1,
    Failed = 2,
    Cancelled = 3,
    Timeout = 4,
};

// A sign-on window opened: action "LoginLaunch", data "window", tags "sso", "click", then the
// common tags.
VEKANALYTICS_API void SSOLoginLaunchAction(SSOLoginWindow window);
// A sign-on attempt ended: action "LoginProcessResult", data "result", tags "sso", "click",
// then the common tags.
VEKANALYTICS_API void SSOLoginResult(SSOLoginProcessResult result);

} // namespace SSOAnalytics
} // namespace VekAnalytics
