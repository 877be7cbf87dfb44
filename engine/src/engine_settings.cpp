#include "engine_settings.h"

#include "vekshared/decimal.h"
#include "vekshared/hex_digits.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace analytics_engine {

namespace {

enum class Kind { kNumber, kSwitch };

// One row per variable; docs/batch-format.md's table says the same.
struct Setting {
    const char* name;
    Kind kind;
    const char* unit; // of a number
    std::uint64_t fallback;
    std::uint64_t least;
    std::uint64_t greatest;
    void (*store)(EngineSettings& settings, std::uint64_t value);
};

constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();

const Setting kSettings[] = {
    {"VEKANALYTICS_MAX_DELAY_MS", Kind::kNumber, "milliseconds", kDefaultMaxDelayMs, 1, kGreatestMaxDelayMs,
     [](EngineSettings& s, std::uint64_t v) {
         s.maxDelay = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(v));
     }},
    {"VEKANALYTICS_QUOTA_BYTES", Kind::kNumber, "bytes", kDefaultQuotaBytes, 1, kAny,
     [](EngineSettings& s, std::uint64_t v) { s.quotaBytes = v; }},
    {"VEKANALYTICS_MAX_HELD_BYTES", Kind::kNumber, "bytes", kDefaultMaxHeldBytes, kLeastMaxHeldBytes,
     kGreatestMaxHeldBytes, [](EngineSettings& s, std::uint64_t v) { s.maxHeldBytes = v; }},
    {"VEKANALYTICS_DEBUG", Kind::kSwitch, "", 0, 0, 1, [](EngineSettings& s, std::uint64_t v) { s.debug = v != 0; }},
    {"VEKANALYTICS_SYNC_EACH_FILE", Kind::kSwitch, "", 0, 0, 1,
     [](EngineSettings& s, std::uint64_t v) { s.syncEachFile = v != 0; }},
};

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// A switch's value, or why it is none.
std::string ReadSwitch(std::string_view text, std::uint64_t& value) {
    for (const char* on : {"1", "true", "on"}) {
        if (EqualsIgnoringCase(text, on)) {
            value = 1;
            return std::string();
        }
    }
    for (const char* off : {"0", "false", "off"}) {
        if (EqualsIgnoringCase(text, off)) {
            value = 0;
            return std::string();
        }
    }
    return "is not a switch (1/0, true/false, on/off)";
}

// A number's value, or why it is refused.
std::string ReadNumber(const Setting& setting, std::string_view text, std::uint64_t& value) {
    const std::string range =
        " (" + std::to_string(setting.least) + " to " + std::to_string(setting.greatest) + " " + setting.unit + ")";
    if (vekshared::ParseDecimal(text, value)) {
        if (value < setting.least || value > setting.greatest) {
            return "lies out of range" + range;
        }
        return std::string();
    }
    const std::size_t digits = text.find_first_not_of("0123456789");
    if (digits == std::string_view::npos) {
        return "lies out of range" + range;
    }
    if (digits > 0 && ((text[digits] >= 'a' && text[digits] <= 'z') || (text[digits] >= 'A' && text[digits] <= 'Z'))) {
        return "carries a unit; the value is a plain number of " + std::string(setting.unit) + range;
    }
    return "is not a whole number of " + std::string(setting.unit) + range;
}

// The value as the line on standard error shows it: printable ASCII kept, '"' and '\' and every
// other byte escaped, so that it stays one line whatever it holds; at most kMostShownBytes.
std::string Shown(std::string_view text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < kMostShownBytes; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            shown += '\\';
            shown += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += static_cast<char>(byte);
        } else {
            shown += "\\x";
            shown += vekshared::kHexDigits[byte >> 4];
            shown += vekshared::kHexDigits[byte & 0x0F];
        }
    }
    if (text.size() > kMostShownBytes) {
        shown += "...";
    }
    return shown;
}

std::string ValueText(const Setting& setting, std::uint64_t value) {
    if (setting.kind == Kind::kSwitch) {
        return value != 0 ? "on" : "off";
    }
    return std::to_string(value) + " " + setting.unit;
}

} // namespace

EngineSettings ReadEngineSettings(const std::function<const char*(const char*)>& lookup) {
    EngineSettings settings;
    for (const Setting& setting : kSettings) {
        const char* found = lookup(setting.name);
        if (found == nullptr || *found == '\0') {
            continue;
        }
        const std::string_view text(found);
        std::uint64_t value = 0;
        const std::string why =
            setting.kind == Kind::kSwitch ? ReadSwitch(text, value) : ReadNumber(setting, text, value);
        if (!why.empty()) {
            settings.ignored.push_back(SettingNote{setting.name, std::string(text.substr(0, kMostShownBytes))});
            settings.notices += "VekAnalytics engine: " + std::string(setting.name) + "=\"" + Shown(text) + "\" " +
                                why + "; using the default, " + ValueText(setting, setting.fallback) + "\n";
            continue;
        }
        setting.store(settings, value);
        if (value != setting.fallback) {
            settings.changed.push_back(SettingNote{setting.name, setting.kind == Kind::kSwitch
                                                                     ? (value != 0 ? "true" : "false")
                                                                     : std::to_string(value)});
        }
    }
    return settings;
}

EngineSettings ReadEngineSettings() {
    return ReadEngineSettings([](const char* name) -> const char* { return std::getenv(name); });
}

} // namespace analytics_engine
