// Writers of the model file's records, field by field at the stored widths.
#include "engine/model/ModelRecords.h"

#include <cmath>
#include <cstring>

#include "core/io/Stream.h"

namespace {

// Writes the model file's records to a stream and converts between float vectors and their 16-bit
// form. Each Write chains its fields with && in their memory order, so the first failure ends the
// record and returns false, with the earlier fields already handed to the stream. The order and
// widths must match the struct layouts in the header, because arrays of these records are loaded
// as one block. PackSnorm16x4 and MakeStaticModelVertex prepare vertices in just that stored form.
template <typename T, int32_t N>
bool WriteModelValues(Stream& stream, const T (&values)[N])
{
    for (const T& value : values)
        if (!stream.WriteValue(value))
            return false;
    return true;
}

bool WriteModelBytes(Stream& stream, const uint8_t (&bytes)[4])
{
    for (uint8_t value : bytes)
        if (!stream.WriteAll(&value, 1))
            return false;
    return true;
}

}  // namespace

// isStatic picks which member of the union is written. Either way it is 8 bytes after the common
// 40, so a vertex takes 48; the flag must match what the vertex really holds.
bool ModelVertex::Write(Stream& stream, bool isStatic) const
{
    if (!WriteModelValues(stream, position) || !WriteModelValues(stream, uv) || !WriteModelBytes(stream, colour) ||
        !WriteModelValues(stream, normal) || !WriteModelValues(stream, tangent))
        return false;
    if (isStatic)
        return WriteModelValues(stream, extra.uv2);
    return WriteModelBytes(stream, extra.skin.weights) && WriteModelBytes(stream, extra.skin.bones);
}

bool ModelTriangle::Write(Stream& stream) const
{
    return WriteModelValues(stream, vertices) && stream.WriteValue(material);
}

// A box of no size at the origin, with unit axes so that it still has a valid orientation; it is
// the default for a bone without weighted vertices.
Geom::OrientedBox3 ModelBone::EmptyBounds()
{
    Geom::OrientedBox3 box;
    box.center = Geom::Vec3(0.0f, 0.0f, 0.0f);
    box.size = Geom::Vec3(0.0f, 0.0f, 0.0f);
    box.axes = Geom::Mat3(Geom::Vec3(1.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 1.0f, 0.0f), Geom::Vec3(0.0f, 0.0f, 1.0f));
    return box;
}

// The 164 bytes are 8 for the three integers, 32 for the rest transform, 64 for the matrix and 60
// for the box. parent goes before nameIndex, as in memory.
bool ModelBone::Write(Stream& stream) const
{
    return stream.WriteValue(reserved) && stream.WriteValue(parent) && stream.WriteValue(nameIndex) &&
           restRotation.Write(stream) && restTranslation.Write(stream) && stream.WriteValue(restScale) &&
           inverseBind.Write(stream) && bounds.Write(stream);
}

bool ModelAnimSample::Write(Stream& stream) const
{
    return stream.WriteValue(packed) && WriteModelValues(stream, quantised);
}

bool ModelSubmesh::Write(Stream& stream) const
{
    return stream.WriteValue(material) && stream.WriteValue(firstTriangle) && stream.WriteValue(triangleCount) &&
           stream.WriteValue(spare);
}

bool ModelSubmeshGroup::Write(Stream& stream) const
{
    return stream.WriteValue(firstSubmesh) && stream.WriteValue(submeshCount);
}

bool ModelRangeRecord::Write(Stream& stream) const
{
    return stream.WriteValue(first) && stream.WriteValue(second) && stream.WriteValue(limit);
}

bool ModelKeyframe::Write(Stream& stream) const
{
    return stream.WriteValue(time) && stream.WriteValue(firstSample) && stream.WriteValue(sampleCount) &&
           stream.WriteValue(spare) && bounds.Write(stream);
}

// Six 4-byte fields fill the first 24 bytes, which puts the box at the offset the header asserts.
bool ModelAnimation::Write(Stream& stream) const
{
    return stream.WriteValue(nameIndex) && stream.WriteValue(flags) && stream.WriteValue(firstKeyframe) &&
           stream.WriteValue(keyframeCount) && stream.WriteValue(startOffset) && stream.WriteValue(length) &&
           bounds.Write(stream);
}

// The name makes this record variable in length, so it is read back field by field. The resolved
// pointer is left out, as it means nothing outside the running process.
bool ModelMaterial::Write(Stream& stream) const
{
    return name.Write(stream) && stream.WriteValue(flags);
}

// Must read in the order of Write. A failure on the flags leaves the name already replaced.
bool ModelMaterial::Read(Stream& stream)
{
    return name.Read(stream) && stream.ReadValue(flags);
}

// 0.5 becomes 16384 and -1 becomes -32768, but 1 would be 32768, one more than an int16_t holds,
// and is stored as 32767.
void PackSnorm16x4(const float in[4], int16_t out[4])
{
    for (int32_t i = 0; i < 4; ++i) {
        float scaled = in[i] * 32768.0f;
        if (scaled != scaled)
            scaled = 0.0f;                       // NaN would pass both clamps
        // Clamping has to come before the cast, since converting a float outside the range of
        // int16_t is undefined.
        scaled = scaled < -32768.0f ? -32768.0f : (scaled > 32767.0f ? 32767.0f : scaled);
        out[i] = int16_t(std::round(scaled));
    }
}

// Dividing by a power of two is exact, so only packing loses precision: a packed 1 returns as
// 32767 / 32768, about 0.99997, while -1 returns unchanged.
void UnpackSnorm16x4(const int16_t in[4], float out[4])
{
    for (int32_t i = 0; i < 4; ++i)
        out[i] = float(in[i]) * (1.0f / 32768.0f);
}

ModelVertex MakeStaticModelVertex(const Geom::Vec3& position, const Geom::Vec2& uv, const Geom::Vec3& normal,
                                  const Geom::Vec4& tangent, const Geom::Vec2& lightmapUv)
{
    ModelVertex v;
    // Clears the whole object first, so that bytewise hashing and comparison of vertices never
    // meets an undefined byte.
    std::memset(static_cast<void*>(&v), 0, sizeof(v));
    std::memset(v.colour, 0xFF, sizeof(v.colour));
    v.position[0] = position.x;
    v.position[1] = position.y;
    v.position[2] = position.z;
    v.uv[0] = uv.x;
    v.uv[1] = uv.y;
    const float packedNormal[4] = {normal.x, normal.y, normal.z, 0.0f};
    const float packedTangent[4] = {tangent.x, tangent.y, tangent.z, tangent.w};
    PackSnorm16x4(packedNormal, v.normal);
    PackSnorm16x4(packedTangent, v.tangent);
    // Writes the static side of the union, so the vertex must later be stored with isStatic set.
    v.extra.uv2[0] = lightmapUv.x;
    v.extra.uv2[1] = lightmapUv.y;
    return v;
}
