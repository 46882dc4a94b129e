/*
 * Formats each note on the caller's stack and hands it to the one sink shared by all callers.
 */
#include "engine/runtime/StandInJournal.h"

#include <cstdarg>
#include <cstdio>

namespace StandInJournal {

static Sink g_sink;

void SetSink(const Sink& sink)
{
    g_sink = sink;
}

void Note(const char* format, ...)
{
    if (g_sink.IsEmpty())
        return;
    // Gone once Note returns, so a sink that keeps the line must copy its text.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    g_sink.Invoke(line);
}

}  // namespace StandInJournal
