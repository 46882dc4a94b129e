#include "app/render/CombinedShaderSource.h"

#include <cstdio>
#include <cstring>

#include "core/containers/Array.h"

namespace {

enum CombinedSection : int32_t { kCommonSection, kVertexSection, kFragmentSection, kCombinedSectionCount };

// The section a marker line starts, or -1 for a line of text.
int32_t CombinedMarkerAt(const char* line, const char* end)
{
    static const char* const kMarkers[kCombinedSectionCount] = {"#common", "#vertex", "#fragment"};
    for (int32_t section = 0; section < kCombinedSectionCount; ++section) {
        const size_t length = std::strlen(kMarkers[section]);
        if (size_t(end - line) >= length && std::memcmp(line, kMarkers[section], length) == 0)
            return section;
    }
    return -1;
}

// Past the line break at p ("\r\n", "\r" or "\n"); p itself at the end or on another character.
const char* CombinedSkipLineBreak(const char* p, const char* end)
{
    if (p < end && *p == '\r')
        return p + 1 < end && p[1] == '\n' ? p + 2 : p + 1;
    return p < end && *p == '\n' ? p + 1 : p;
}

}  // namespace

CombinedShaderTexts SplitCombinedShaderSource(const char* text, const char* textEnd)
{
    const char* end = textEnd ? textEnd : text + std::strlen(text);
    Array<char> sections[kCombinedSectionCount];
    int32_t current = kCommonSection;
    int32_t lineBreaks = 0;
    const char* p = text;
    // A marker is looked for at the start of every line, the first included
    // (a file that starts with "#vertex" is meant as a marker, not as text).
    while (p < end) {
        const int32_t marker = CombinedMarkerAt(p, end);
        if (marker >= 0) {
            current = marker;
            while (p < end && *p != '\r' && *p != '\n')
                ++p;
            if (p < end) {
                p = CombinedSkipLineBreak(p, end);
                ++lineBreaks;
            }
            char directive[24];
            const int32_t length = std::snprintf(directive, sizeof(directive), "#line %d\n", int(lineBreaks));
            sections[current].Append(directive, length);
            continue;
        }
        while (p < end && *p != '\r' && *p != '\n')
            sections[current].Add(*p++);
        if (p < end) {
            p = CombinedSkipLineBreak(p, end);
            ++lineBreaks;
            sections[current].Add('\n');
        }
    }
    CombinedShaderTexts texts;
    Array<char>& common = sections[kCommonSection];
    for (int32_t section : {kVertexSection, kFragmentSection}) {
        Array<char> joined;
        joined.Append(common.items, common.count);
        joined.Append(sections[section].items, sections[section].count);
        if (joined.count > 0)
            (section == kVertexSection ? texts.vertex : texts.fragment) = String(joined.begin(), joined.end());
    }
    return texts;
}
