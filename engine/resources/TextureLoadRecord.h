#pragma once
// TextureLoadRecord: one decoded image of a MatTexture load, carried from the
// decoding job to the upload on the main thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "image/bitmap/Bitmap.h"
#include "image/tex/TexImage.h"

struct TextureLoadRecord : RefCountedRecord<TextureLoadRecord> {
    enum Format : int32_t { kNothing = -1, kTex = 0, kBitmap = 1 };

    String fileName;                                 // below "Textures/"
    Array<Bitmap> levels;                            // bitmaps: level 0 the largest
    Array<Array<uint8_t>> texLevels;                 // TEX files: the stored levels, largest first
    TexImage tex;                                    // the TEX reader with its header
    TexImage::Header texHeader = {};
    int32_t format = kNothing;
    bool hasAlpha = false;                           // bitmaps: Bitmap::HasAlpha of level 0, found off the main thread
    int32_t face = -1;                               // 0..5 a cube face; -1 a 2D texture
};
