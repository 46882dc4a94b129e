// Arbitrary bytes read as an OBJ text. The first byte picks the key mode and
// the scale; the rest is the text, read from a stream that knows its size.
// A read may fail. After a successful one every index of every triangle and
// polygon corner lies inside its array, every triangle corner has a texcoord
// and a normal, no normal is NaN, and the axis conversion undoes itself bit
// for bit. Nothing may be left allocated.
// fuzz-libraries: engine_resources geom
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "engine/resources/import/ObjReader.h"
#include "fuzz/FuzzSupport.h"

namespace {

const Geom::Vec3 kObjFuzzScales[] = {
    {1.0f, 1.0f, 1.0f}, {0.001f, 0.001f, 0.001f}, {2.0f, 3.0f, 4.0f}, {-1.0f, 1.0f, 0.0f}, {1e30f, 1e-30f, 1.0f},
};

bool IsInside(int32_t index, int32_t count) { return index >= 0 && index < count; }

void CheckParsed(const ObjReader& reader)
{
    for (const ObjReader::FaceRecord& t : reader.triangles)
        for (int32_t k = 0; k < 3; ++k)
            FuzzCheck(IsInside(t.v[k], reader.positions.count) && IsInside(t.vt[k], reader.texcoords.count) &&
                      IsInside(t.vn[k], reader.normals.count));
    for (const ObjReader::PolygonRecord& p : reader.polygons) {
        FuzzCheck(p.corners.count >= 3 && IsInside(p.groupId, reader.groupCount));
        for (const ObjReader::Corner& c : p.corners)
            FuzzCheck(IsInside(c.v, reader.positions.count) && (c.vt == -1 || IsInside(c.vt, reader.texcoords.count)) &&
                      (c.vn == -1 || IsInside(c.vn, reader.normals.count)));
    }
    for (const Geom::Vec3& n : reader.normals)
        FuzzCheck(!std::isnan(n.x) && !std::isnan(n.y) && !std::isnan(n.z));
}

// Positions and normals as bits, and the windings, before and after a round trip.
bool SameGeometry(const ObjReader& a, const Array<Geom::Vec3>& positions, const Array<Geom::Vec3>& normals,
                  const Array<ObjReader::FaceRecord>& triangles)
{
    if (a.positions.count != positions.count || a.normals.count != normals.count)
        return false;
    if (std::memcmp(a.positions.items, positions.items, sizeof(Geom::Vec3) * size_t(positions.count)) != 0 ||
        std::memcmp(a.normals.items, normals.items, sizeof(Geom::Vec3) * size_t(normals.count)) != 0)
        return false;
    for (int32_t i = 0; i < triangles.count; ++i)
        for (int32_t k = 0; k < 3; ++k)
            if (a.triangles[i].v[k] != triangles[i].v[k] || a.triangles[i].vn[k] != triangles[i].vn[k])
                return false;
    return true;
}

void ReadObj(const uint8_t* data, size_t size)
{
    const uint8_t how = data[0];
    const Geom::Vec3& scale = kObjFuzzScales[(how >> 2) % std::size(kObjFuzzScales)];
    MemoryStream stream = MemoryStream::FromBuffer(data + 1, int32_t(size - 1));
    ObjReader reader;
    if (!reader.Parse(stream, String("fuzz"), scale, how & 3))
        return;
    CheckParsed(reader);
    Array<Geom::Vec3> positions, normals;
    Array<ObjReader::FaceRecord> triangles;
    positions.Assign(reader.positions);
    normals.Assign(reader.normals);
    triangles.Assign(reader.triangles);
    reader.ConvertToZUp();
    reader.ConvertFromZUp();
    FuzzCheck(SameGeometry(reader, positions, normals, triangles));
    reader.Compact();
    reader.BuildNormals(true);
    CheckParsed(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 16))
        return 0;
    FuzzTrapOnLeak([&] { ReadObj(data, size); });
    return 0;
}
