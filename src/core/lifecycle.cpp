// Starting and stopping the engine, the save folder, and the settings handed to the engine.

#include "VekAnalytics/VekAnalytics.h"

#include "core/save_folder.h"

#include "Analytics/Analytics.h"

namespace VekAnalytics {

namespace {

const std::string kSaveFolderBase = "\\ProgramData\\tolVANE\\";
const std::string kDefaultSaveFolder = "VekServer";
// The longest name of one level that Linux and Windows file systems take, in bytes.
constexpr std::string::size_type kMaxLevelBytes = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether a configured folder name cannot serve inside <drive>\ProgramData\tolVANE\: a root
// (which includes a UNC prefix), a drive, or a parent level would leave it. '/' counts as a
// separator as well as '\', since both separate levels on Windows. A level of dots and blanks
// with two or more dots is taken for a parent level too: Windows trims trailing dots and blanks
// from a level. A NUL would make the folder created and the path handed to the engine name
// different places, and a level longer than a file system takes cannot be created.
bool IsUnusableFolderName(const std::string& name) {
    if (name.find('\0') != std::string::npos) {
        return true;
    }
    if (!name.empty() && IsSeparator(name[0])) {
        return true;
    }
    if (name.size() >= 2 && name[1] == ':') {
        return true;
    }
    std::string::size_type begin = 0;
    while (begin <= name.size()) {
        std::string::size_type end = begin;
        while (end < name.size() && !IsSeparator(name[end])) {
            ++end;
        }
        if (end - begin > kMaxLevelBytes) {
            return true;
        }
        int dots = 0;
        bool onlyDotsAndBlanks = true;
        for (std::string::size_type i = begin; i < end; ++i) {
            if (name[i] == '.') {
                ++dots;
            } else if (name[i] != ' ') {
                onlyDotsAndBlanks = false;
            }
        }
        if (onlyDotsAndBlanks && dots >= 2) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

std::string SaveFolderName(const std::string& configured) {
    if (configured.empty() || IsUnusableFolderName(configured)) {
        return kDefaultSaveFolder;
    }
    return configured;
}

AnalyticsImpl* EngineImpl() { return AnalyticsContainer::GetInstance()->GetImpl(); }

// Derives the save folder from the configured folder name, creates it and hands it over, with
// its closing '\' on the wide path only.
void BuildSavePath(const std::string& folder) {
    const std::string path = detail::SystemDrive() + kSaveFolderBase + SaveFolderName(folder);
    detail::CreateFolderTree(path);
    const std::wstring widePath = detail::WideFolderPath(path);
    if (AnalyticsImpl* impl = EngineImpl()) {
        impl->SetAnalyticsSavePath(widePath);
    }
}

} // namespace

void Initialize() {
    AnalyticsContainer::GetInstance()->Initialize();
    BuildSavePath(std::string());
}

void Initialize(const AnalyticsConfig& config) {
    AnalyticsContainer::GetInstance()->Initialize();
    std::string folder;
    config.HasConfig(ConfigKeys::key_TOLVANEAnalyticsSaveFolder, folder);
    BuildSavePath(folder);
}

void UnInitialize() { AnalyticsContainer::GetInstance()->UnInitialize(); }

void Flush() { AnalyticsContainer::GetInstance()->Flush(); }

void SetAppInfo(const AppInfo& info) {
    if (AnalyticsImpl* impl = EngineImpl()) {
        impl->SetAppInfo(info.info1, info.info2, info.info3);
    }
}

void SetCommonTags(const std::map<std::string, std::string>& tags) {
    if (AnalyticsImpl* impl = EngineImpl()) {
        impl->SetCommonTags(tags);
    }
}

void SetFileNamePrefix(const std::string& prefix) {
    if (AnalyticsImpl* impl = EngineImpl()) {
        impl->SetFileNamePrefix(detail::WidenForEngine(prefix));
    }
}

} // namespace VekAnalytics
