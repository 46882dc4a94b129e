#pragma once
// The log: every message of the system goes through one global Log, which
// hands each finished line to the registered callbacks in registration order.
// The log prints nothing itself; lines carry no newline of their own, callbacks
// add one when they need it.
//
// A log statement (LogLine::Printf, LogLine::Print) made while no log exists is
// dropped. Printf formats into a 16000-byte buffer on the logging thread's
// stack; longer output is cut to 15999 characters, never an error.
//
// Concurrency: any thread may log. The log's re-entrant mutex serialises
// dispatch, so lines never interleave inside a callback; callbacks run on the
// logging thread with the mutex held and may log again (that line is
// dispatched at once, inside the outer one). Adding and removing callbacks
// take the same mutex.
//
// The fatal path (FatalError, AssertionFailed) logs a last line when it can and
// ends the process through exit with the given code; exit-time destructors run.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/threads/Mutex.h"
#include "core/text/String.h"

using LogCallback = Delegate<void(const String&)>;

class Log {
public:
    static constexpr int32_t kLineBufferSize = 16000;      // bytes, the NUL included

    static void Create();                                  // the global log (Core start-up)
    static void Destroy();                                 // from here on lines are dropped
    static Log* Get();                                     // null outside Create .. Destroy

    bool AddCallback(const LogCallback& callback);         // false when an equal one is registered
    // False, and the line "failed to remove log callback!" logged, when none is equal.
    bool RemoveCallback(const LogCallback& callback);
    void Write(const char* text);                          // the callbacks share one String of it
    // A string that a callback drops with the mutex held (a console's oldest
    // line) is released by the writing thread once it has left the mutex, so
    // that no thread waits for the heap inside the log; a block of its own is
    // kept to hold the thread's next line instead.
    static void ReleaseAfterDispatch(String text);
    // The local time as "hh:mm:ss.mmm  " before the text, both cut to 15999 characters.
    void WriteTimestamped(const char* text);
    void WriteTimestamped(const String& text) { WriteTimestamped(text.CStr()); }
    int32_t CallbackCount();

private:
    Array<LogCallback> callbacks_;
    Mutex mutex_;
};

// The empty value of every log statement, so that all have the same shape.
class LogLine {
public:
    static LogLine Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static LogLine Print(const char* text);                // unformatted and uncut
    static LogLine Print(const String& text);
};

[[noreturn]] void FatalError(const char* message, int exitCode);
// Logs "Assertion failed: <expression> at line <line> in file <file>", then FatalError.
[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line, int exitCode);
// Reflection registration met a property whose type has no descriptor.
[[noreturn]] void FatalPropertyTypeNotFound(const char* typeName);

// Checks a condition that only a programmer's mistake can break.
#define CORE_ASSERT(expression) \
    ((expression) ? static_cast<void>(0) : AssertionFailed(#expression, __FILE__, __LINE__, 1))
