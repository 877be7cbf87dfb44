// A minimal client: start, configure, record a few events from two threads, flush, stop.
//
// Usage: example_client [DRIVE]
// DRIVE, when given, stands in for the system drive (SYSTEMDRIVE), so that the save folder is
// DRIVE\ProgramData\tolVANE\VekExample\.

#include <VekAnalytics/VekAnalytics.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
static void SetDrive(const char* drive) {
    SetEnvironmentVariableA("SYSTEMDRIVE", drive);
    _putenv_s("SYSTEMDRIVE", drive);
}
#else
static void SetDrive(const char* drive) { setenv("SYSTEMDRIVE", drive, 1); }
#endif

int main(int argc, char** argv) {
    if (argc > 1) {
        SetDrive(argv[1]);
    }

    VekAnalytics::AnalyticsConfig config;
    config.SetConfig(VekAnalytics::ConfigKeys::key_TOLVANEAnalyticsSaveFolder, "VekExample");
    VekAnalytics::Initialize(config);
    VekAnalytics::SetAppInfo({"ExampleClient", VEKANALYTICS_VERSION, "example"});
    VekAnalytics::SetCommonTags({{"site", "example"}});
    VekAnalytics::SetFileNamePrefix("example-");
    VekAnalytics::SetAnalyticsEnabled(true);

    auto work = [](const char* who) {
        for (int i = 0; i < 50; ++i) {
            VekAnalytics::ButtonAction("Print", {who});
            VekAnalytics::CheckBoxAction("ShowHeldJobs", i % 2 == 0);
        }
    };
    std::thread first(work, "first");
    std::thread second(work, "second");
    first.join();
    second.join();

    VekAnalytics::Flush();
    VekAnalytics::UnInitialize();
    std::printf("example client: recorded 200 events with VekAnalytics %s\n", VEKANALYTICS_VERSION);
    return EXIT_SUCCESS;
}
