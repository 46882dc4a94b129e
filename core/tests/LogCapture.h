#pragma once
// The lines logged while a LogCapture lives (the log made here when none
// exists), for tests that check what was logged.
#include <string>
#include <vector>

#include "core/system/Log.h"
#include "core/text/String.h"

class LogCapture {
public:
    LogCapture() : ownsLog_(Log::Get() == nullptr)
    {
        if (ownsLog_)
            Log::Create();
        Log::Get()->AddCallback(callback_);
    }
    ~LogCapture()
    {
        Log::Get()->RemoveCallback(callback_);
        if (ownsLog_)
            Log::Destroy();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;

private:
    bool ownsLog_;
    LogCallback callback_ = LogCallback::FromLambda([this](const String& line) { lines.push_back(line.CStr()); });
};
