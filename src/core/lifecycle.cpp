// Starting and stopping the engine, the save folder, and the settings handed to the engine.

#include "VekAnalytics/VekAnalytics.h"

#include "core/save_folder.h"

#include "Analytics/Analytics.h"

namespace VekAnalytics {

namespace {

const std::string kSaveFolderBase = "\\ProgramData\\tolVANE\\";

AnalyticsImpl* EngineImpl() { return AnalyticsContainer::GetInstance()->GetImpl(); }

// Derives the save folder from the configured folder name, creates it and hands it over, with
// its closing '\' on the wide path only.
void BuildSavePath(const std::string& folder) {
    const std::string path = detail::SystemDrive() + kSaveFolderBase + detail::SaveFolderName(folder);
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
