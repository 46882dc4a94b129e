/*
 * Drives a whole OBJ import and the conversions applied to its result. Parse clears the previous
 * result, runs the statement loop over a buffered lexer, and post-processes only if that loop
 * succeeds. The later stages work in place on the shared arrays, which triangles and polygons
 * refer to by index.
 */
#include "engine/resources/import/ObjReader.h"

#include "core/io/BufferedStream.h"
#include "core/lex/Lexer.h"

namespace {

constexpr int32_t kObjStreamBufferSize = 8192;

}  // namespace

void ObjReader::FaceRecord::ReverseWinding()
{
    // Position, texcoord and normal indices swap together, so each corner keeps its own three.
    SwapElements(v[0], v[2]);
    SwapElements(vt[0], vt[2]);
    SwapElements(vn[0], vn[2]);
}

ObjReader::ObjReader() = default;

bool ObjReader::Parse(Stream& source, const String& sourceName, const Geom::Vec3& scale, int32_t keyMode)
{
    Reset();
    // Set after Reset, which puts the key mode back to KeyMaterial.
    keyMode_ = keyMode;
    BufferedStream buffered(&source, kObjStreamBufferSize);
    Lexer lexer(Lexer::ModeObj);
    lexer.Open(buffered, sourceName);
    if (!ReadStatements(lexer, scale))
        return false;
    PostProcess(scale);
    return true;
}

void ObjReader::PostProcess(const Geom::Vec3& scale)
{
    for (Geom::Vec3& p : positions)
        p = p * scale;
    if (!triangles.IsEmpty())
        SortFaces();
    // Welding comes before the normals because smoothing gathers faces by position index: equal
    // positions under two indices would not smooth together.
    Weld();
    BuildNormals(false);
    names_.Clear();
}

void ObjReader::Reset()
{
    groupCount = 0;
    normalsComplete = false;
    currentGroup_ = -1;
    positions.Clear();
    texcoords.Clear();
    normals.Clear();
    triangles.Free();
    polygons.Free();
    libraryName = String();
    materialName = String();
    objectName = String();
    groupName = String();
    names_.Clear();
    corners_.Clear();
    tokenPending_ = false;
    keyMode_ = KeyMaterial;
}

void ObjReader::Compact()
{
    positions.ShrinkToFit();
    texcoords.ShrinkToFit();
    normals.ShrinkToFit();
    triangles.ShrinkToFit();
}

void ObjReader::ConvertToZUp()
{
    // For example, (1, 2, 3) becomes (1, -3, 2), and ConvertFromZUp turns that back into (1, 2,
    // 3).
    for (Array<Geom::Vec3>* array : {&positions, &normals})
        for (Geom::Vec3& p : *array)
            p = Geom::Vec3(p.x, -p.z, p.y);
    ReverseWinding();
}

void ObjReader::ConvertFromZUp()
{
    ReverseWinding();
    for (Array<Geom::Vec3>* array : {&positions, &normals})
        for (Geom::Vec3& p : *array)
            p = Geom::Vec3(p.x, p.z, -p.y);
}

void ObjReader::ReverseWinding()
{
    for (FaceRecord& triangle : triangles)
        triangle.ReverseWinding();
    for (PolygonRecord& polygon : polygons)
        polygon.corners.Reverse();
}
