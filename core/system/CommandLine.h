#pragma once
// CommandLine: the process's arguments as UTF-8 strings, offered as an
// argument count and a vector of NUL-terminated texts (the program path
// first, a null pointer after the last), for option parsers that work on 8-bit
// strings. The texts stay valid while the CommandLine lives.
//
// The process's arguments come from the operating system, already split (on
// Linux from /proc/self/cmdline, not from main's argv). A command line given
// as one text is split the way the Windows shell's line is:
//   - bytes up to 32 (blanks, tabs, control bytes) end an argument outside
//     quotes and belong to it inside;
//   - a double quote toggles quoting, and a quoted part that is not empty is
//     an argument of its own: text right before an opening quote is dropped,
//     text right after a closing quote starts a new argument;
//   - empty arguments are never added; there are no escapes, so a quote can
//     never be part of an argument.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"

class CommandLine {
public:
    CommandLine(int32_t& count, const char**& vector);  // the process's arguments
    CommandLine(const char* line, int32_t& count, const char**& vector);  // line: UTF-8, null reads as empty
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    bool Parse();                                // from the operating system; false when unreadable
    void Parse(const char* line);                // splits one command-line text

    int32_t Count() const { return vector_.count; }
    const char** Vector() { return vector_.items; }

private:
    void AddArgument(const char* begin, const char* end);  // empty ranges are dropped
    void FillVector();

    Array<String> arguments_;
    Array<const char*> vector_;                  // vector_[i] is arguments_[i]'s text
};
