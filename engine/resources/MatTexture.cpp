/*
 * Copies the inheritable part of a texture definition and keeps the by-name table, where a lookup
 * either finds a record or adds one.
 */
#include "engine/resources/MatTexture.h"

void MatTexture::CopyDefinitionFrom(const MatTexture& base)
{
    // Name, owner, device texture and load state stay this texture's own.
    for (int32_t face = 0; face < kMatTextureFaceCount; ++face)
        faceNames[face] = base.faceNames[face];
    alphaSource = base.alphaSource;
    cube = base.cube;
    clamp = base.clamp;
    nomips = base.nomips;
    nofilter = base.nofilter;
}

MatTexture* MatTextureTable::Find(const String& name)
{
    Ref<MatTexture>* found = textures.FindValue(name);
    return found ? found->Get() : nullptr;
}

MatTexture* MatTextureTable::FindOrCreate(const String& name)
{
    if (MatTexture* found = Find(name))
        return found;
    // The slot is secured before the texture is allocated, so failed storage leaks nothing.
    auto entry = textures.FindOrAdd(name);
    if (!entry)
        return nullptr;
    MatTexture* texture = new MatTexture();
    texture->name = name;
    texture->owner = this;
    entry.Value() = texture;                         // the table's strong reference
    return texture;
}
