#pragma once

// ANALYTICS_BUILDING is defined by CMake while the engine library itself is compiled.
#if defined(_WIN32)
#if defined(ANALYTICS_BUILDING)
#define ANALYTICS_API __declspec(dllexport)
#else
#define ANALYTICS_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ANALYTICS_API __attribute__((visibility("default")))
#else
#define ANALYTICS_API
#endif
