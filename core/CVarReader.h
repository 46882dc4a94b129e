#pragma once
// CVarReader: the tokens of a settings file ("user.cfg"), read from a stream.
//
// A statement is a name, "=" and a value; line breaks and spacing between
// tokens are free, and "//" starts a comment to the end of the line. Every
// Read* skips the space before its token and returns false, having consumed
// what it looked at, when the token has another form.
#include <cstdint>

#include "core/String.h"

class Stream;

class CVarReader {
public:
    explicit CVarReader(Stream& stream) : stream_(stream) {}

    bool AtEnd();                                // only space and comments remain
    bool ReadName(String& name);                 // identifiers joined by "." (the parts keep the dots)
    bool ReadSymbol(char symbol);                // one punctuation byte such as '='
    bool ReadInt(int32_t& value);                // optional sign, integer literal (decimal or 0x); its low 32 bits
    bool ReadFloat(float& value);                // optional sign, floating-point or integer literal
    bool ReadString(String& value);              // in double or single quotes, escapes decoded

private:
    int32_t Peek();                              // the next byte without taking it, -1 at the end
    void SkipSpace();
    bool ReadIdentifier(String& name);
    bool ReadSign(bool& negative);
    bool ReadNumberText(String& text, bool& isInteger);  // the literal's bytes
    bool ReadEscape(String& value);              // after the backslash
    Stream& stream_;
};
