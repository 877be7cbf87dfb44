#pragma once

// The library's version; the build and the CMake package read it from here.
#define VEKANALYTICS_VERSION_MAJOR 0
#define VEKANALYTICS_VERSION_MINOR 1
#define VEKANALYTICS_VERSION_PATCH 0
#define VEKANALYTICS_VERSION "0.1.0"
