/*
 * Splits the list into lines and turns those that are local file URIs into decoded paths.
 * ParseDroppedFileList drops line ends, blank lines and comments, then hands each remaining line
 * to DecodeFileUri. A line that fails to decode is left out without ending the parse.
 */
#include "app/application/DroppedFiles.h"

#include <cstring>
#include <string_view>

#include "core/text/HexDigit.h"

namespace {

// Only text is folded to lower case, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The path of a local file URI, decoded; false for anything else.
bool DecodeFileUri(std::string_view uri, String& path)
{
    if (!StartsWithNoCase(uri, "file:"))
        return false;
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return false;
        const std::string_view host = rest.substr(0, slash);
        // The length test makes the prefix match exact, so "localhost2" is refused.
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
            return false;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return false;
    Array<char> decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (uint8_t(c) < 0x20)
            return false;
        if (c == '%') {
            // Both digits must lie inside the text: "/a%41" passes with i at 2, "/a%4" does not.
            if (i + 2 >= rest.size())
                return false;
            const int32_t high = HexDigitValue(rest[i + 1]);
            const int32_t low = HexDigitValue(rest[i + 2]);
            if (high < 0 || low < 0 || (high | low) == 0)
                return false;
            c = char(high << 4 | low);
            i += 2;
        }
        decoded.Add(c);
    }
    path = String(decoded.items, decoded.count);
    return true;
}

}  // namespace

Array<String> ParseDroppedFileList(const char* text, int32_t size)
{
    Array<String> paths;
    if (!text || size <= 0)
        return paths;
    std::string_view list(text, size_t(size));
    while (!list.empty()) {
        const size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // A last line without a newline gives npos; substr then takes the rest, and clearing the
        // list ends the loop.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        String path;
        if (DecodeFileUri(line, path))
            paths.Add(path);
    }
    return paths;
}
