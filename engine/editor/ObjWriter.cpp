// The OBJ writer: the visible world of an editor map, and on request each
// mover, as Wavefront OBJ text. The file reads: "o world", every position,
// every normal (unless OBJ_NO_NORMALS), every texture pair, the groups
// "structural", "detail" and "detail_bothsided" with their faces, then one
// "o mover%d" per mover with kept polygons. World and movers share one
// numbering of welded values.
//
// Conventions of the output, all part of its bytes:
// - positions are (x·s, z·s, -(y·s)), normals (x, z, -y), texture pairs
//   (u, 1 - v), each product and difference in single precision; the minus
//   flips the sign bit, so +0 prints as "-0.000000";
// - values weld exactly: -0 and +0 are one entry, and the first seen is printed;
// - faces list their vertices last to first; a patch gives two triangles per
//   cell of its tessellated grid;
// - entries are sorted stably by mover number, then material index.
#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "core/containers/HashMap.h"
#include "core/containers/Sort.h"
#include "core/io/Stream.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/PolyFlags.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

namespace {

constexpr int32_t kObjWorldMover = -1;
constexpr int32_t kObjMoverPass = 3;
constexpr const char* kObjGroupNames[kObjMoverPass] = {"structural", "detail", "detail_bothsided"};
constexpr int32_t kObjLineBytes = 256;           // fits every line of numbers of fixed count

struct ObjEntry {
    const EdPoly* poly;
    int32_t mover;                               // -1 for the world
    int32_t firstCorner;                         // into the welded corner indices
    int32_t cornerCount;
};

// Welded index triples of every corner of every kept entry, in order.
struct ObjCorners {
    Array<int32_t> position;
    Array<int32_t> uv;
    Array<int32_t> normal;
};

// Formats lines into a reused buffer and hands each to the stream whole;
// after the first short write nothing more is written.
class ObjLineWriter {
public:
    explicit ObjLineWriter(Stream& stream) : stream_(stream) {}

    bool Failed() const { return failed_; }

    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[kObjLineBytes];
        va_list values;
        va_start(values, format);
        const int n = std::vsnprintf(line, sizeof(line), format, values);
        va_end(values);
        Write(line, n < int(sizeof(line)) ? n : int(sizeof(line)) - 1);
    }

    // A line assembled piece by piece (a face of any length).
    void Begin() { text_.Clear(); }
    void Append(const char* text)
    {
        while (*text)
            text_.Add(*text++);
    }
    void Append(const String& text) { text_.Append(text.CStr(), text.Length()); }
    void AppendInt(int32_t value)
    {
        char digits[12];
        const auto result = std::to_chars(digits, digits + sizeof(digits), value);
        text_.Append(digits, int32_t(result.ptr - digits));
    }
    void End() { Write(text_.items, text_.count); }

private:
    void Write(const char* bytes, int32_t n)
    {
        if (!failed_ && !stream_.WriteAll(bytes, n))
            failed_ = true;
    }

    Stream& stream_;
    Array<char> text_;
    bool failed_ = false;
};

bool ObjDropsEntry(uint64_t flags, const ObjExportOptions& options)
{
    const uint32_t f = uint32_t(flags);          // only the low word matters here
    return (f & PF_HINT) || ((f & PF_PORTAL) && (f & PF_INVISIBLE)) || ((f & PF_LADDER) && (f & PF_INVISIBLE)) ||
           ((options.flags & OBJ_SKIP_PORTALS) && (f & PF_PORTAL)) ||
           ((options.flags & OBJ_SKIP_BOTHSIDED) && (f & PF_BOTHSIDED)) ||
           ((options.flags & OBJ_SKIP_INVISIBLE) && (f & PF_INVISIBLE)) ||
           (options.skipNoCollide && (f & PF_NO_COLLIDE));
}

int32_t ObjPassOf(const ObjEntry& entry)
{
    const uint32_t f = uint32_t(entry.poly->flags);
    if (entry.mover >= 0)
        return kObjMoverPass;
    if (!entry.poly->IsPatch() && (f & PF_STRUCTURAL))
        return 0;
    return (f & PF_BOTHSIDED) ? 2 : 1;
}

const Array<EdVertex>& ObjVertexSource(const EdPoly& poly)
{
    return poly.IsPatch() ? poly.patchVerts : poly.verts;
}

// Exact-value welding: the index of the value's entry, a new one appended when absent.
template <typename V>
int32_t ObjWeld(HashMap<V, int32_t>& table, const V& value)
{
    return table.FindOrAdd(value).Index();
}

void GatherObjEntries(const EdMap& map, uint32_t flags, Array<ObjEntry>& out)
{
    auto addGroup = [&out](const EdBrush& group, int32_t first, int32_t mover) {
        for (int32_t i = first; i < group.polys.count; ++i)
            out.Add(ObjEntry{&group.polys[i], mover, 0, 0});
    };
    addGroup(*map.groups[0], 0, kObjWorldMover);
    if (map.groups.count > 1)
        addGroup(*map.groups[1], kWorldBoxFaceCount, kObjWorldMover);
    if (!(flags & OBJ_MOVERS))
        return;
    const Name moverClass("Engine::Mover");
    int32_t mover = 0;
    for (int32_t g = 3; g < map.groups.count; ++g) {
        const Core::Object* actor = map.groups[g]->actor.Get();
        if (actor && actor->IsAName(moverClass))
            addGroup(*map.groups[g], 0, mover++);
    }
}

// Drops filtered entries (keeping order) and welds the corners of the rest.
void WeldObjEntries(Array<ObjEntry>& entries, const ObjExportOptions& options, HashMap<Geom::Vec3, int32_t>& positions,
                    HashMap<Geom::Vec2, int32_t>& uvs, HashMap<Geom::Vec3, int32_t>& normals, ObjCorners& corners)
{
    const bool withNormals = !(options.flags & OBJ_NO_NORMALS);
    int32_t kept = 0;
    for (int32_t i = 0; i < entries.count; ++i) {
        ObjEntry entry = entries[i];
        if (ObjDropsEntry(entry.poly->flags, options))
            continue;
        entry.firstCorner = corners.position.count;
        for (const EdVertex& vertex : ObjVertexSource(*entry.poly)) {
            corners.position.Add(ObjWeld(positions, vertex.pos));
            corners.uv.Add(ObjWeld(uvs, vertex.uv));
            if (withNormals)
                corners.normal.Add(ObjWeld(normals, vertex.normal));
        }
        entry.cornerCount = corners.position.count - entry.firstCorner;
        entries[kept++] = entry;
    }
    entries.Resize(kept);
}

void WriteObjTables(ObjLineWriter& out, const ObjExportOptions& options, const HashMap<Geom::Vec3, int32_t>& positions,
                    const HashMap<Geom::Vec2, int32_t>& uvs, const HashMap<Geom::Vec3, int32_t>& normals)
{
    const float s = options.scale;
    for (const auto& entry : positions) {
        const Geom::Vec3& p = entry.key;
        const float x = p.x * s, y = p.y * s, z = p.z * s;
        out.Printf("v %0.6f %0.6f %0.6f\n", double(x), double(z), double(-y));
    }
    if (!(options.flags & OBJ_NO_NORMALS))
        for (const auto& entry : normals)
            out.Printf("vn %0.6f %0.6f %0.6f\n", double(entry.key.x), double(entry.key.z), double(-entry.key.y));
    for (const auto& entry : uvs) {
        const float v = 1.0f - entry.key.y;
        out.Printf("vt %0.6f %0.6f\n", double(entry.key.x), double(v));
    }
}

void WritePlainFace(ObjLineWriter& out, const ObjEntry& entry, const ObjCorners& corners, bool withNormals)
{
    out.Begin();
    out.Append("f ");
    for (int32_t k = entry.cornerCount - 1; k >= 0; --k) {
        const int32_t c = entry.firstCorner + k;
        out.AppendInt(corners.position[c] + 1);
        out.Append("/");
        out.AppendInt(corners.uv[c] + 1);
        if (withNormals) {
            out.Append("/");
            out.AppendInt(corners.normal[c] + 1);
        }
        if (k > 0)
            out.Append(" ");
    }
    out.Append("\n");
    out.End();
}

// Two triangles per cell of the tessellated grid: (r+1, c), (r, c+1), (r, c)
// and (r+1, c), (r+1, c+1), (r, c+1).
void WritePatchFaces(ObjLineWriter& out, const ObjEntry& entry, const ObjCorners& corners)
{
    const int32_t w = entry.poly->tessWidth;
    const int32_t rows = w > 0 ? entry.cornerCount / w : 0;
    auto p = [&](int32_t r, int32_t c) { return entry.firstCorner + r * w + c; };
    auto triangle = [&](int32_t a, int32_t b, int32_t c) {
        out.Printf("f %d/%d %d/%d %d/%d\n", corners.position[a] + 1, corners.uv[a] + 1, corners.position[b] + 1,
                   corners.uv[b] + 1, corners.position[c] + 1, corners.uv[c] + 1);
    };
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c + 1 < w; ++c) {
            triangle(p(r + 1, c), p(r, c + 1), p(r, c));
            triangle(p(r + 1, c), p(r + 1, c + 1), p(r, c + 1));
        }
    }
}

void WriteObjPass(ObjLineWriter& out, const EdMap& map, int32_t pass, const Array<ObjEntry>& entries,
                  const Array<int32_t>& order, const ObjCorners& corners, bool withNormals)
{
    if (pass < kObjMoverPass)
        out.Printf("g %s\n", kObjGroupNames[pass]);
    String material;                             // the empty name
    int32_t mover = kObjWorldMover;
    for (int32_t i = 0; i < order.count && !out.Failed(); ++i) {
        const ObjEntry& entry = entries[order[i]];
        if (ObjPassOf(entry) != pass)
            continue;
        if (pass == kObjMoverPass && entry.mover != mover) {
            out.Printf("o mover%d\n", entry.mover);
            mover = entry.mover;
            material = String();
        }
        const String& name = map.MaterialName(entry.poly->material);
        if (name != material) {
            out.Begin();
            out.Append("usemtl ");
            out.Append(ObjMaterialName(name));
            out.Append("\n");
            out.End();
            material = name;
        }
        if (entry.poly->IsPatch())
            WritePatchFaces(out, entry, corners);
        else
            WritePlainFace(out, entry, corners, withNormals);
    }
}

}  // namespace

String ObjMaterialName(const String& name)
{
    auto breaksToken = [](char c) { return uint8_t(c) <= 32 || uint8_t(c) == 127 || c == '#'; };
    const char* bytes = name.CStr();
    const int32_t length = name.Length();
    int32_t i = 0;
    while (i < length && !breaksToken(bytes[i]))
        ++i;
    if (i == length)
        return name;
    Array<char> clean;
    clean.Append(bytes, length);
    for (; i < length; ++i)
        if (breaksToken(clean[i]))
            clean[i] = '_';
    return String(clean.items, clean.count);
}

bool EdMap::ExportObj(const ObjExportOptions& options) const
{
    if (groups.count == 0)
        return true;
    const bool withNormals = !(options.flags & OBJ_NO_NORMALS);
    Array<ObjEntry> entries;
    GatherObjEntries(*this, options.flags, entries);
    HashMap<Geom::Vec3, int32_t> positions;
    HashMap<Geom::Vec2, int32_t> uvs;
    HashMap<Geom::Vec3, int32_t> normals;
    ObjCorners corners;
    WeldObjEntries(entries, options, positions, uvs, normals, corners);

    ObjLineWriter out(*options.stream);
    out.Printf("o world\n");
    WriteObjTables(out, options, positions, uvs, normals);

    Array<int32_t> order;
    order.Resize(entries.count);
    ArgSort(order.items, entries.count, entries.items, [](const ObjEntry& a, const ObjEntry& b) {
        return a.mover != b.mover ? a.mover < b.mover : a.poly->material < b.poly->material;
    });
    for (int32_t pass = 0; pass <= kObjMoverPass && !out.Failed(); ++pass)
        WriteObjPass(out, *this, pass, entries, order, corners, withNormals);
    return !out.Failed();
}
