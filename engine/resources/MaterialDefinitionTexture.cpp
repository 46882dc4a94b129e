// Definition files: the texture statement. A texture is found or created as
// soon as its name is read and stays when the statement then fails; entries
// only ever set options, never clear them.
#include "engine/resources/MaterialCache.h"
#include "engine/resources/MaterialDefinitionReader.h"

namespace {

// Face index of "cube" SIGN AXIS: +x 0, -x 1, +y 2, -y 3, +z 4, -z 5.
int32_t MatTextureCubeFace(bool negative, char axis) { return 2 * (axis - 'x') + (negative ? 1 : 0); }

}  // namespace

bool MaterialCache::ParseTexture(MaterialDefinitionReader& reader)
{
    String name;
    if (!reader.ReadName(name))
        return reader.Fail("Expected texture name");
    MatTexture* texture = textures_.FindOrCreate(name);
    if (!texture)
        return false;
    if (reader.Peek() == TokenColon) {
        reader.TakePeeked();
        String baseName;
        if (!reader.ReadName(baseName))
            return reader.Fail("Expected base texture name");
        const MatTexture* base = textures_.Find(baseName);
        if (!base)
            return reader.Fail(String::FromFormat("Base texture not found (%s)", baseName.CStr()));
        texture->CopyDefinitionFrom(*base);
    }
    if (!reader.Expect(TokenLeftBrace, "Expected {"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        if (reader.Is("clamp")) {
            texture->clamp = true;
        } else if (reader.Is("nomips")) {
            texture->nomips = true;
        } else if (reader.Is("nofilter")) {
            texture->nofilter = true;
        } else if (reader.Is("alphasource")) {
            if (!reader.ReadQuoted(texture->alphaSource))
                return reader.Fail("Expected string");
        } else if (reader.Is("cube")) {
            if (!ParseTextureCube(reader, *texture))
                return false;
        }                                            // an unknown word alone is skipped
    }
    return true;
}

bool MaterialCache::ParseTextureCube(MaterialDefinitionReader& reader, MatTexture& texture)
{
    texture.cube = true;
    const int32_t sign = reader.Next();
    if (sign != TokenPlus && sign != TokenMinus)
        return reader.Fail("Expected + or -");
    reader.Next();
    if (!reader.IsWord())
        return reader.Fail("Expected identifier");
    const StringView axis = reader.Text();
    const char letter = axis.length == 1 ? char(axis.text[0] | 0x20) : '\0';  // lower-cased
    if (letter != 'x' && letter != 'y' && letter != 'z')
        return reader.Fail("Expected x, y or z");
    const int32_t face = MatTextureCubeFace(sign == TokenMinus, letter);
    reader.Next();                                   // the face name: any token's text
    texture.faceNames[face] = String(reader.Current().Text(), reader.Current().length);
    return true;
}
