// One "f" statement of ObjReader: its corners, its polygon record and its
// fan triangles.
#include <cstdint>
#include <utility>

#include "core/lex/Lexer.h"
#include "core/system/Log.h"
#include "engine/resources/import/ObjReader.h"

namespace {

constexpr int32_t kObjCornerSlots = 3;  // v, vt, vn

constexpr const char* kObjInvalidIndexMessages[kObjCornerSlots] = {
    "Invalid vertex index found",
    "Invalid uv index found",
    "Invalid vnorm index found",
};

// Whether b lies within ObjReader::kCollinearTolerance of the line through a
// and c. When c equals a the line is undefined: the test fails (NaN).
bool IsObjFanMiddleOnLine(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c)
{
    const Geom::Vec3 ab = b - a;
    const Geom::Vec3 ac = c - a;
    const float t = Dot(ab, ac) / ac.LengthSq();
    const Geom::Vec3 r = ab - ac * t;
    const float tolerance = ObjReader::kCollinearTolerance;
    return tolerance * tolerance >= r.LengthSq();
}

// All three coordinates equal (Vec3::operator==, spelled out for clang's
// C++20 reversed-operator check).
bool IsSameObjPosition(const Geom::Vec3& a, const Geom::Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

bool ObjReader::ReadFace(Lexer& lexer, const Geom::Vec3& scale)
{
    // "o" then "g" with no face between them open one group, not two.
    if (currentGroup_ == -1)
        currentGroup_ = groupCount++;
    corners_.Clear();
    if (!ReadCorners(lexer))
        return false;
    if (corners_.count < 3)
        return true;
    AddPolygonRecord();
    AddFanTriangles(scale);
    return true;
}

// Corners are "v", "v/vt", "v/vt/vn" or "v//vn": each "/" moves to the next
// slot. The first token that is no number or sign ends the face and is left
// to the statement loop; a corner left waiting after a "/" is dropped with it.
bool ObjReader::ReadCorners(Lexer& lexer)
{
    Corner corner;
    int32_t slot = 0;
    lexer.Next(token_);
    for (;;) {
        if (token_.kind != TokenInteger && token_.kind != TokenPlus && token_.kind != TokenMinus) {
            tokenPending_ = true;
            return true;
        }
        int64_t value;
        int32_t index;
        if (!ReadInt(lexer, value) || !ResolveIndex(value, slot, index))
            return false;
        if (slot == 0)
            corner = Corner{index, -1, -1};
        else if (slot == 1)
            corner.vt = index;
        else
            corner.vn = index;
        lexer.Next(token_);
        if (token_.kind != TokenSlash) {
            corners_.Add(corner);
            slot = 0;
            continue;
        }
        while (token_.kind == TokenSlash) {
            ++slot;
            lexer.Next(token_);
        }
    }
}

// The index is checked in 64 bits: narrowed first, 2^32 + 1 would name
// vertex 0. token_ holds the index's token.
bool ObjReader::ResolveIndex(int64_t value, int32_t slot, int32_t& index)
{
    if (value == 0)
        return false;  // no such index in the format; silently, as it always failed
    if (slot >= kObjCornerSlots) {
        LogParseError(token_);
        return false;
    }
    const int32_t counts[kObjCornerSlots] = {positions.count, texcoords.count, normals.count};
    const int64_t count = counts[slot];
    const int64_t resolved = value > 0 ? value - 1 : count + value;
    if (resolved < 0 || resolved >= count) {
        LogLine::Print(kObjInvalidIndexMessages[slot]);
        return false;
    }
    index = int32_t(resolved);
    return true;
}

// The face as written, less each corner at the position of the corner kept
// before it; dropped whole below 3 corners.
void ObjReader::AddPolygonRecord()
{
    PolygonRecord record;
    for (const Corner& corner : corners_) {
        if (!record.corners.IsEmpty() && IsSameObjPosition(positions[corner.v], positions[record.corners.Last().v])) {
            LogLine::Print("Skipping same face vertex");
            continue;
        }
        record.corners.Add(corner);
    }
    if (record.corners.count < 3)
        return;
    record.groupId = currentGroup_;
    record.key = FaceKey();
    record.groupName = groupName;
    record.objectName = objectName;
    polygons.Add(std::move(record));
}

// The fan (0, k - 1, k) over every corner read, repeated ones included; the
// collinearity test sees the positions as they will be once scaled.
void ObjReader::AddFanTriangles(const Geom::Vec3& scale)
{
    const Corner& first = corners_[0];
    const Geom::Vec3 a = positions[first.v] * scale;
    for (int32_t k = 2; k < corners_.count; ++k) {
        const Corner& middle = corners_[k - 1];
        const Corner& last = corners_[k];
        if (IsObjFanMiddleOnLine(a, positions[middle.v] * scale, positions[last.v] * scale)) {
            LogLine::Print("ObjParse: skipping collinear triangle");
            continue;
        }
        triangles.Add(FaceRecord{{first.v, middle.v, last.v},
                                 {first.vt, middle.vt, last.vt},
                                 {first.vn, middle.vn, last.vn},
                                 currentGroup_,
                                 FaceKey(),
                                 groupName,
                                 objectName});
    }
}

const String& ObjReader::FaceKey() const
{
    switch (keyMode_) {
    case KeyMaterial:
        return materialName;
    case KeyGroup:
        return groupName;
    default:
        return objectName;
    }
}
