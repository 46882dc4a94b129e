/*
 * The recorder joins the log after Core::Init, so start-up lines are not in it, and tests then
 * search the collected lines.
 */
#pragma once
// A test fixture that starts Core for each test and records what it logs.
#include <string>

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
        // Has to precede Core::Shutdown, after which Log::Get() is null.
        Log::Get()->RemoveCallback(LogCallback::FromMethod(&log, &LogLineRecorder::Record));
        Core::Shutdown();
    }
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : log.lines)
            if (l == line)
                return true;
        return false;
    }
    // A line shorter than the prefix does not match.
    bool LoggedPrefix(const std::string& prefix) const
    {
        for (const std::string& l : log.lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    LogLineRecorder log;
};
