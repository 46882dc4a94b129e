#pragma once
// The texture format table of the OpenGL device, one row per texture format
// (RenderTypes.h numbering; 0 and unknown numbers take the "rgba" row).
//
// storage*: the format and type of a level given storage without pixels; a
// colour format passes a pixel format that matches its internal format
// ("rg8" GL_RG: GL rejects its internal format GL_RG8 there).
// pixel*: the format and type of bitmap pixels, 32-bit 0xAARRGGBB words (bytes
// B, G, R, A), hence GL_BGRA for every colour format: GL converts them to the
// internal format. Compressed formats have neither and take only compressed
// data (kCompressedOnly).
#include <cstdint>

#include "app/opengl/GlTypes.h"

struct GlTextureFormat {
    GLenum internalFormat;
    int32_t bitsPerPixel;
    GLenum storageFormat;                             // kCompressedOnly: compressed uploads only
    GLenum storageType;
    GLenum pixelFormat;
    GLenum pixelType;

    static constexpr GLenum kCompressedOnly = 0;
    bool IsCompressed() const { return storageFormat == kCompressedOnly; }
};

const GlTextureFormat& GlTextureFormatOf(int32_t format);
