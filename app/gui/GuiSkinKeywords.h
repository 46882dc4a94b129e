#pragma once
// Token kinds of the definition-mode keywords a skin file uses
// (kDefinitionKeywords, core/lex/KeywordTable.h), and the shared messages.
#include <cstdint>

enum SkinKeyword : int32_t {
    kSkinAtlas = 145, kSkinSound = 146, kSkinFrame = 147, kSkinImage = 149, kSkinCursor = 150,
    kSkinFont = 151, kSkinSource = 153, kSkinMinSize = 154, kSkinSliceX = 155, kSkinSliceY = 156,
    kSkinYes = 157, kSkinNo = 158, kSkinWrapMiddle = 159, kSkinWrapEdges = 160, kSkinHollow = 161,
    kSkinMask = 162, kSkinClip = 163, kSkinClipOfs = 164, kSkinColor = 165, kSkinColorShadow = 166,
    kSkinShadow = 167, kSkinHotspot = 168, kSkinSpacing = 169, kSkinIcon = 170, kSkinNoFilter = 171,
};

inline constexpr const char* kSkinUnexpectedToken = "Unexpected token";
inline constexpr const char* kSkinIntegerOverflow = "integer overflow";
