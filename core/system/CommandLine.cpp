#include "core/system/CommandLine.h"

#include "core/os/OsCommandLine.h"

CommandLine::CommandLine(int32_t& count, const char**& vector)
{
    Parse();
    count = Count();
    vector = Vector();
}

CommandLine::CommandLine(const char* line, int32_t& count, const char**& vector)
{
    Parse(line);
    count = Count();
    vector = Vector();
}

bool CommandLine::Parse()
{
    arguments_.Clear();
    Array<char> bytes;
    const bool ok = OsReadCommandLine(bytes);
    // The system has split the arguments already: each one ends at its NUL.
    const char* start = bytes.begin();
    for (const char* c = bytes.begin(); ok && c != bytes.end(); ++c) {
        if (*c == '\0') {
            arguments_.Add(String(start, int32_t(c - start)));
            start = c + 1;
        }
    }
    FillVector();
    return ok;
}

void CommandLine::Parse(const char* line)
{
    arguments_.Clear();
    // Blanks and quotes are ASCII, so splitting the UTF-8 bytes splits the
    // characters: every byte of a multi-byte character is above 32.
    const char* start = line ? line : "";
    bool inQuotes = false;
    const char* c = start;
    for (; *c; ++c) {
        const uint8_t byte = uint8_t(*c);
        if (byte <= 32 && !inQuotes) {
            AddArgument(start, c);
            start = c + 1;
        } else if (byte == '"') {
            if (inQuotes)
                AddArgument(start, c);
            inQuotes = !inQuotes;
            start = c + 1;
        }
    }
    AddArgument(start, c);
    FillVector();
}

void CommandLine::AddArgument(const char* begin, const char* end)
{
    if (end > begin)
        arguments_.Add(String(begin, end));
}

void CommandLine::FillVector()
{
    vector_.Clear();
    if (!vector_.Reserve(arguments_.count + 1))
        return;
    for (const String& argument : arguments_)
        vector_.Add(argument.CStr());
    // As in main's argv, a null pointer follows the last argument.
    vector_.items[vector_.count] = nullptr;
}
