#pragma once

#include <cstdint>

// VEKANALYTICS_BUILDING is defined by CMake while the library itself is compiled.
#if defined(_WIN32)
#if defined(VEKANALYTICS_BUILDING)
#define VEKANALYTICS_API __declspec(dllexport)
#else
#define VEKANALYTICS_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VEKANALYTICS_API __attribute__((visibility("default")))
#else
#define VEKANALYTICS_API
#endif

namespace VekAnalytics {

// The DLL's interface takes a 32-bit `long` in a few places: `long` itself on Windows, where it
// is 32 bits, and a 32-bit integer elsewhere.
#if defined(_WIN32)
using Long32 = long;
#else
using Long32 = std::int32_t;
#endif

} // namespace VekAnalytics
