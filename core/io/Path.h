#pragma once
// Path: a String kept in one normal form, so that paths from the command line,
// archives, scripts and the operating system compare equal byte for byte and
// join without doubled or missing separators. The normal form:
//   - '/' separators, never a backslash;
//   - no "/./", no leading "./", no trailing "/.";
//   - the first run of slashes keeps at most two (a leading "//" survives),
//     every later run is one slash;
//   - no surrounding whitespace or pair of equal quotes (' or ") around it;
//   - no trailing '/' except the single "/" and after ':' (a drive root "c:/");
//   - "name/../" folded where name does not end in '.', '/' or ':', and a
//     trailing "/.." removes the component before it (leaving its slash);
//   - a drive letter before ":/" in lower case.
// The empty path is the empty String. Every operation works on the bytes of
// the UTF-8 text and none fails: any input gives some normal-form path.
#include <cstdint>

#include "core/text/String.h"

class Path {
public:
    Path() = default;
    Path(const String& text);                    // shares the string's block, then Normalize
    Path& operator=(const String& text);

    Path& Normalize();                           // in place
    const String& GetString() const { return text_; }
    const char* CStr() const { return text_.CStr(); }
    int32_t Length() const { return text_.Length(); }
    bool IsEmpty() const { return text_.IsEmpty(); }
    void Clear() { text_.Clear(); }
    bool operator==(const Path& other) const { return text_ == other.text_; }
    bool operator==(const char* text) const { return text_ == text; }

    // Joins one component with exactly one '/'; a component that starts with
    // '/' still goes under this path.
    Path& Append(const Path& component);
    Path& Append(const String& component);
    void SetExtension(const String& extension);  // a leading '.' is skipped; empty removes the extension
    String GetExtension() const;                 // after the extension dot; empty when none
    String GetFileName() const;                  // the last component
    bool MakeRelativeTo(const Path& base);       // "../" per base directory left; returns true
    bool MakeAbsolute(const Path& base);         // a relative path goes under base; returns true

    bool IsAbsolute() const;                     // starts with '/' or holds ":/"
    bool IsRelative() const { return !IsAbsolute(); }
    int32_t FindDriveColon() const;              // first ':' before any '.' or '/'; -1 when none
    bool HasDrive() const { return FindDriveColon() >= 0; }
    String GetDrive() const;                     // the bytes before that colon
    void RemoveDrive();                          // erases through the colon
    // The last '.' of the last component that is not its first byte; -1 when none.
    int32_t FindExtensionDot() const;

private:
    String text_;
};
