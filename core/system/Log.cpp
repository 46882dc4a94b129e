#include "core/system/Log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "core/text/PlainFormat.h"

namespace {

Log* g_log = nullptr;

constexpr int32_t kAssertionBufferSize = 4096;

// What the writing thread's dispatches drop: a dispatch drops at most a line
// or two; more, and strings dropped outside a dispatch, are released where
// they are dropped. The largest block dropped that no other handle shares is
// kept for the thread's next line, so a full scroll-back, which drops a line
// for every line it takes, costs the heap nothing. One thread-local record,
// reached once per call.
struct DispatchReleases {
    static constexpr int32_t kCapacity = 4;
    int32_t depth = 0;
    int32_t count = 0;
    String strings[kCapacity];
    String spare;

    void ReleaseAll()
    {
        while (count > 0) {
            String& dropped = strings[--count];
            if (dropped.Capacity() > spare.Capacity() && dropped.IsUnique())
                spare.Swap(dropped);
            dropped = String();
        }
    }
};
thread_local DispatchReleases t_releases;

}  // namespace

void Log::Create()
{
    if (!g_log)
        g_log = new Log();
}

void Log::Destroy()
{
    delete g_log;
    g_log = nullptr;
}

Log* Log::Get() { return g_log; }

bool Log::AddCallback(const LogCallback& callback)
{
    MutexLock hold(mutex_);
    if (callbacks_.IndexOf(callback) >= 0)
        return false;
    return callbacks_.Add(callback) >= 0;
}

bool Log::RemoveCallback(const LogCallback& callback)
{
    MutexLock hold(mutex_);
    int32_t index = callbacks_.IndexOf(callback);
    if (index < 0) {
        Write("failed to remove log callback!");
        return false;
    }
    callbacks_.RemoveAt(index);
    return true;
}

void Log::Write(const char* text)
{
    // One copy for every callback, made before the lock that serialises them.
    DispatchReleases& releases = t_releases;
    String line = std::move(releases.spare);
    line.Refill(text);
    {
        MutexLock hold(mutex_);
        ++releases.depth;
        // By index: a callback may add another while the line is being dispatched.
        for (int32_t i = 0; i < callbacks_.count; ++i)
            callbacks_[i].Invoke(line);
        --releases.depth;
    }
    releases.ReleaseAll();
}

void Log::ReleaseAfterDispatch(String text)
{
    DispatchReleases& releases = t_releases;
    if (releases.depth > 0 && releases.count < DispatchReleases::kCapacity)
        releases.strings[releases.count++] = std::move(text);
}

void Log::WriteTimestamped(const char* text)
{
    char line[kLineBufferSize];
    MutexLock hold(mutex_);
    // localtime's result is shared; the log mutex keeps this use serialised.
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    int milliseconds = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    const std::tm* local = std::localtime(&seconds);
    int hours = local ? local->tm_hour : 0;
    int minutes = local ? local->tm_min : 0;
    int secs = local ? local->tm_sec : 0;
    std::snprintf(line, sizeof(line), "%02d:%02d:%02d.%03d  %s", hours, minutes, secs, milliseconds, text ? text : "");
    Write(line);
}

int32_t Log::CallbackCount()
{
    MutexLock hold(mutex_);
    return callbacks_.count;
}

LogLine LogLine::Printf(const char* format, ...)
{
    char line[Log::kLineBufferSize];
    va_list args;
    va_start(args, format);
    FormatPlain(line, sizeof(line), format, args);
    va_end(args);
    if (Log* log = Log::Get())
        log->Write(line);
    return LogLine();
}

LogLine LogLine::Print(const char* text)
{
    if (Log* log = Log::Get())
        log->Write(text);
    return LogLine();
}

LogLine LogLine::Print(const String& text) { return Print(text.CStr()); }

void FatalError(const char* message, int exitCode)
{
    LogLine::Print(message);
    std::exit(exitCode);
}

void AssertionFailed(const char* expression, const char* file, int line, int exitCode)
{
    char message[kAssertionBufferSize];
    std::snprintf(message, sizeof(message), "Assertion failed: %s at line %d in file %s", expression, line, file);
    message[kAssertionBufferSize - 1] = 0;
    FatalError(message, exitCode);
}

void FatalPropertyTypeNotFound(const char* typeName)
{
    char message[kAssertionBufferSize];
    std::snprintf(message, sizeof(message), "Property type not found for %s", typeName);
    FatalError(message, 1);
}
