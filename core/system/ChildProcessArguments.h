#pragma once
// The split of a Windows-style command-line text into single arguments, by
// the rule the Microsoft C runtime applies when a program starts:
//   - blanks (space, tab) end an argument outside double quotes;
//   - a double quote toggles quoting and is dropped; inside quotes, two double
//     quotes in a row give one literal double quote;
//   - 2n backslashes before a double quote give n backslashes (the quote then
//     toggles), 2n+1 give n backslashes and a literal double quote; other
//     backslashes are literal;
//   - "" makes an empty argument; nothing else is special ($, *, ;, ', |).
// Blanks and quotes are ASCII, so splitting UTF-8 bytes splits whole
// characters.
#include "core/containers/Array.h"
#include "core/text/String.h"

void SplitCommandArguments(const char* line, Array<String>& out);  // appends; null reads as empty
