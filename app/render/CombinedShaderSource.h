#pragma once
// A vertex and a fragment shader kept in one text. Lines starting with
// "#common", "#vertex" or "#fragment" are markers: the text after one (up to
// the next) belongs to that section, and the rest of the marker line is
// ignored. Text before the first marker is common, and "#common" may come
// again; other lines starting with "#" are text of their section. Each
// section is followed by "#line N\n" after its marker, N the line breaks
// seen so far, so compilers report lines of the whole text. "\r\n" and a
// lone "\r" are line breaks and become "\n".
//
// The vertex text is common + vertex sections, the fragment text common +
// fragment sections.
#include "core/text/String.h"

struct CombinedShaderTexts {
    String vertex;
    String fragment;
};

// textEnd null: up to the terminating zero.
CombinedShaderTexts SplitCombinedShaderSource(const char* text, const char* textEnd);
