// The int, float and string console variables.
#include "core/CVar.h"
#include "core/CVarReader.h"
#include "core/Stream.h"
#include "core/ValueText.h"

CVarInt::CVarInt(const char* name, int32_t defaultValue, int32_t flags) : CVar(name, flags), default_(defaultValue) {}

// Reads into a local first, so text that is not an integer leaves the old value in place and
// onChange silent. After a good read onChange is invoked even if the number is unchanged, and by
// then value already holds it.
bool CVarInt::Parse(CVarReader& reader)
{
    int32_t parsed = 0;
    if (!reader.ReadInt(parsed))
        return false;
    value = parsed;
    onChange.Invoke();
    return true;
}

bool CVarInt::WriteNameValue(Stream& stream)
{
    // The && stops after a failed name, so a value is not written without its name in front.
    return WriteNameAndEquals(stream) && WriteValue(stream, false);
}

bool CVarInt::WriteValue(Stream& stream, bool useDefault)
{
    return WriteIntText(stream, useDefault ? &default_ : &value);
}

// Goes back to the constructor's default; unlike Parse, the assignment does not invoke onChange.
void CVarInt::Reset()
{
    CVar::Reset();
    value = default_;
}

void CVarInt::Clear()
{
    value = 0;
    onChange.Reset();
    CVar::Clear();
}

CVarFloat::CVarFloat(const char* name, float defaultValue, int32_t flags) : CVar(name, flags), default_(defaultValue) {}

bool CVarFloat::Parse(CVarReader& reader)
{
    float parsed = 0.0f;
    if (!reader.ReadFloat(parsed))
        return false;
    value = parsed;
    onChange.Invoke();
    return true;
}

bool CVarFloat::WriteNameValue(Stream& stream)
{
    return WriteNameAndEquals(stream) && WriteValue(stream, false);
}

bool CVarFloat::WriteValue(Stream& stream, bool useDefault)
{
    return WriteFloatText(stream, useDefault ? &default_ : &value);
}

void CVarFloat::Reset()
{
    CVar::Reset();
    value = default_;
}

// Leaves 0 rather than default_ and resets onChange as well, so it cannot stand in for Reset.
void CVarFloat::Clear()
{
    value = 0.0f;
    onChange.Reset();
    CVar::Clear();
}

CVarString::CVarString(const char* name, const char* defaultValue, int32_t flags) : CVar(name, flags), default_(defaultValue) {}

// The text must be quoted: a bare word makes ReadString fail, and value stays as it was.
bool CVarString::Parse(CVarReader& reader)
{
    String parsed;
    if (!reader.ReadString(parsed))
        return false;
    value = parsed;
    onChange.Invoke();
    return true;
}

bool CVarString::WriteNameValue(Stream& stream)
{
    return WriteNameAndEquals(stream) && WriteValue(stream, false);
}

bool CVarString::WriteValue(Stream& stream, bool useDefault)
{
    // The default goes through a temporary String so that both cases get the same quoting.
    return useDefault ? String(default_).WriteQuoted(stream) : value.WriteQuoted(stream);
}

void CVarString::Reset()
{
    CVar::Reset();
    value = default_;
}

void CVarString::Clear()
{
    value.Clear();
    onChange.Reset();
    CVar::Clear();
}
