// The single sign-on flow, recorded as free-form events.

#include "VekAnalytics/SSOAnalytics.h"
#include "VekAnalytics/VekAnalytics.h"

#include "core/enum_text.h"
#include "core/event.h"

#include <map>
#include <string>
#include <vector>

namespace VekAnalytics {
namespace SSOAnalytics {

namespace {

using VekAnalytics::detail::EnumText;
using VekAnalytics::detail::TextOf;

// The recorded words are not the enumerator names: LoginWebviewWindow is written as
// "VekSSOLoginWebviewWindow".
constexpr EnumText<SSOLoginWindow> kWindowTexts[] = {
    {SSOLoginWindow::LoginWindow, "VekSSOLoginWindow"},
    {SSOLoginWindow::LoginWebviewWindow, "VekSSOLoginWebviewWindow"},
};

constexpr EnumText<SSOLoginProcessResult> kResultTexts[] = {
    {SSOLoginProcessResult::Unknown, "Unknown"}, {SSOLoginProcessResult::Success, "Success"},
    {SSOLoginProcessResult::Failed, "Failed"},   {SSOLoginProcessResult::Cancelled, "Cancelled"},
    {SSOLoginProcessResult::Timeout, "Timeout"},
};

const std::string kActionLaunch = "LoginLaunch";
const std::string kActionResult = "LoginProcessResult";
const std::string kKeyWindow = "window";
const std::string kKeyResult = "result";
const std::string kTagSSO = "sso";

// "data" holds the one entry also when value is empty.
void RecordSignOn(const std::string& action, const std::string& key, const char* value) {
    // Tested before the map and the tag list are built, so that with analytics off a call costs no
    // more than this check and the text lookup done by its caller.
    if (!VekAnalytics::detail::AnalyticsEnabled()) {
        return;
    }
    // The value turns into a std::string here, so it must not be null; both callers give TextOf an
    // empty string as fallback.
    SendAnalyticsData(action, {{key, value}}, {kTagSSO, VekAnalytics::detail::kTagClick});
}

} // namespace

void SSOLoginLaunchAction(SSOLoginWindow window) {
    RecordSignOn(kActionLaunch, kKeyWindow, TextOf(kWindowTexts, window, ""));
}

void SSOLoginResult(SSOLoginProcessResult result) {
    // Timeout gives the action "LoginProcessResult" with result "Timeout"; a value outside the
    // table gives an empty result.
    RecordSignOn(kActionResult, kKeyResult, TextOf(kResultTexts, result, ""));
}

} // namespace SSOAnalytics
} // namespace VekAnalytics
