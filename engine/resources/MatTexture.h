#pragma once
// MatTexture: one named texture of the MaterialCache, a 2D image or a cube of
// six faces read from files under "Textures/". Definition files set its
// names and options; loading and uploading work on the device side.
//
// MatTextureTable: every texture of a cache by name. The table holds the one
// strong reference of each texture and hands out plain pointers, valid until
// the table is cleared or destroyed. Textures are never replaced: a second
// definition of a name changes the same record.
//
// Main thread only, except uploadPending, which a loading job's completion
// clears (atomic operations).
#include <cstdint>

#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"

struct MatTextureTable;

// Cube faces in file order.
inline constexpr int32_t kMatTextureFaceCount = 6;   // +x, -x, +y, -y, +z, -z

struct MatTexture : RefCountedRecord<MatTexture> {
    String name;                                     // the table key; the file below "Textures/" of a 2D texture
    String faceNames[kMatTextureFaceCount];          // +x, -x, +y, -y, +z, -z
    String alphaSource;                              // file whose red channel replaces the alpha channel
    bool cube = false;                               // six faces instead of one image
    bool clamp = false;                              // clamp instead of repeat
    bool nomips = false;                             // no mip levels
    bool nofilter = false;                           // nearest filtering
    MatTextureTable* owner = nullptr;                // whose texturesChanged a completed upload sets
    bool updated = false;                            // an upload completed
    volatile int32_t uploadPending = 0;              // 1 from the start of a load until its completion

    // What a definition naming base as its base inherits: the face names,
    // the alpha source and the four options.
    void CopyDefinitionFrom(const MatTexture& base);
};

struct MatTextureTable {
    HashMap<String, Ref<MatTexture>> textures;
    bool texturesChanged = false;                    // an upload completed since the cache last looked

    MatTexture* Find(const String& name);            // null when absent
    // The texture of name, created with the defaults (owner this table) when
    // absent; texturesChanged stays as it is. Null only when storage fails.
    MatTexture* FindOrCreate(const String& name);
    int32_t Count() const { return textures.Count(); }
    void Clear() { textures.Clear(); }               // releases every texture
};
