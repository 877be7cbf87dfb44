#pragma once

// Shared by the core's tests that compile the library's sources in.

#include "recording_engine.h"

#include <gtest/gtest.h>

// The recording engine with nothing recorded and no settings.
class FreshRecording : public ::testing::Test {
protected:
    void SetUp() override { recording::Reset(); }
    void TearDown() override { recording::Reset(); }
};
