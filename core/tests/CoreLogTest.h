#pragma once
// A test fixture that starts Core for each test and records what it logs.
#include <gtest/gtest.h>

#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"

class CoreLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Log::Get()->AddCallback(LogCallback::FromMethod(&log, &LogLineRecorder::Record));
    }
    void TearDown() override
    {
        Log::Get()->RemoveCallback(LogCallback::FromMethod(&log, &LogLineRecorder::Record));
        Core::Shutdown();
    }

    LogLineRecorder log;
};
