/*
 * Splits a command line in one forward pass: SplitCommandArguments skips blanks, and TakeArgument
 * collects one argument's bytes and returns where to go on. An unclosed quote runs to the end of
 * the text.
 */
#include "core/system/ChildProcessArguments.h"

namespace {

bool IsArgumentSeparator(char c) { return c == ' ' || c == '\t'; }

// One argument from c on (c at its first byte); returns the byte after it.
const char* TakeArgument(const char* c, Array<char>& argument)
{
    bool quoted = false;
    while (*c && (quoted || !IsArgumentSeparator(*c))) {
        if (*c == '\\') {
            int32_t backslashes = 0;
            while (c[backslashes] == '\\')
                ++backslashes;
            const bool beforeQuote = c[backslashes] == '"';
            // Three backslashes before a quote give 3 / 2 = 1 backslash, and the odd one makes the
            // quote literal. After two, the quote stays for the next pass to toggle.
            for (int32_t i = 0; i < (beforeQuote ? backslashes / 2 : backslashes); ++i)
                argument.Add('\\');
            c += backslashes;
            if (beforeQuote && backslashes % 2 == 1) {
                argument.Add('"');
                ++c;
            }
        } else if (*c == '"') {
            if (quoted && c[1] == '"') {
                argument.Add('"');
                c += 2;
            } else {
                quoted = !quoted;
                ++c;
            }
        } else {
            argument.Add(*c++);
        }
    }
    return c;
}

}  // namespace

void SplitCommandArguments(const char* line, Array<String>& out)
{
    const char* c = line ? line : "";
    Array<char> argument;
    for (;;) {
        while (IsArgumentSeparator(*c))
            ++c;
        if (!*c)
            return;
        argument.Clear();
        c = TakeArgument(c, argument);
        // Added even when count is 0, so a quoted empty argument keeps its place.
        out.Add(String(argument.items, argument.count));
    }
}
