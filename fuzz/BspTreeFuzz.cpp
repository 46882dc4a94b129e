// Arbitrary bytes read as the stored BSP tree of an editor map file, at the
// version the first byte picks, from a stream that knows its size and from
// one that does not. A read may fail. A tree that was read must hold
// together: what it writes reads back whole and, once its bit sets are
// rounded, writes the same bytes again; the queries (the visible-polygon
// query and segment tests among them) and the visibility stages run on it
// again stay inside its arrays.
// Nothing may be left allocated.
// fuzz-libraries: engine_compiler engine_editor geom
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "engine/compiler/BspTree.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "fuzz/FuzzSupport.h"
#include "geom/Frustum.h"

namespace {

constexpr uint32_t kBspFuzzVersions[] = {0x10005, 0x10006, 0x1000C, 0x1000D, 0x1000E};

// The visible-polygon query from a few leafs, through a frustum that is the
// tree's box, and segments across the box.
void QueryVisibility(const BspTree& tree)
{
    Geom::Box3 box = tree.bounds;
    if (box.IsEmpty())
        box = Geom::Box3(Geom::Vec3(-1, -1, -1), Geom::Vec3(1, 1, 1));
    Geom::Frustum frustum;
    frustum.planeCount = box.GetPlanes(frustum.planes);
    frustum.bounds = box;
    const Geom::Vec3 eye = box.Center();
    Array<int32_t> result;
    const int32_t starts[3] = {0, tree.leafs.count / 2, tree.leafs.count - 1};
    for (int32_t start : starts)
        for (bool refine : {false, true})
            tree.QueryVisiblePolys(result, refine, eye, frustum, start);
    BitSet marks;
    marks.Resize(tree.leafs.count);
    tree.SegmentBlocked(box.minv, box.maxv, 0, &marks);
    tree.SegmentBlocked(eye, Geom::Vec3(eye.x, eye.y, box.maxv.z), 0, &marks);
}

// The queries of a read tree, on points taken from its own records.
void Query(BspTree& tree)
{
    tree.LogStats();
    int32_t zone = 0;
    tree.FindLeafAndZone(tree.bounds.Center(), zone);
    for (int32_t i = 0; i < tree.nodes.count && i < 64; ++i) {
        const Geom::Plane3& plane = tree.nodes[i].plane;
        tree.FindLeaf(plane.n * -plane.d, 0);
    }
    const Geom::Vec3 corners[4] = {Geom::Vec3(-4, -4, 0.5f), Geom::Vec3(-4, 4, 0.5f), Geom::Vec3(4, 4, 0.5f),
                                   Geom::Vec3(4, -4, 0.5f)};
    Array<EdPoly> polys;
    polys.Resize(1);
    polys[0].Build(corners, PLANE_EPSILON);
    tree.ClipEdPolys(polys, nullptr);
    const int32_t indexMap[1] = {0};
    tree.AssignPolysToLeafs({polys.items, 1}, indexMap);
    QueryVisibility(tree);
    // A read tree has no flow sets: exact, sampled and all visible.
    tree.ComputeVisibility(true, false, false);
    tree.ComputeVisibility(true, true, false);
    tree.ComputeVisibility(false, false, true);
}

void Written(const BspTree& tree, MemoryStream& out)
{
    if (!tree.Write(out))
        __builtin_trap();
}

// What a tree writes reads back as the current version and writes again.
void WrittenAndReadBack(const BspTree& tree, MemoryStream& out, BspTree& again)
{
    Written(tree, out);
    MemoryStream reader = MemoryStream::FromBuffer(out.GetData(), out.GetSize());
    if (!again.Read(reader, kBspFileVersionCurrent) || reader.BytesLeft() != 0)
        __builtin_trap();
}

void CheckRead(Stream& source, uint32_t version)
{
    BspTree tree;
    if (!tree.Read(source, version))
        return;
    // A stored bit set comes back with its count raised to a multiple of 32,
    // so the first rewrite may differ from the input; from then on the
    // record is the same.
    MemoryStream first, second;
    BspTree once, twice;
    WrittenAndReadBack(tree, first, once);
    WrittenAndReadBack(once, second, twice);
    MemoryStream third;
    Written(twice, third);
    if (second.GetSize() != third.GetSize() || memcmp(second.GetData(), third.GetData(), size_t(second.GetSize())) != 0)
        __builtin_trap();
    Query(tree);
}

void ReadEverywhere(const uint8_t* data, size_t size)
{
    const uint32_t version = kBspFuzzVersions[data[0] % std::size(kBspFuzzVersions)];
    MemoryStream sized = MemoryStream::FromBuffer(data + 1, int32_t(size - 1));
    CheckRead(sized, version);
    FuzzUnsizedStream unsized(data + 1, int32_t(size - 1));
    CheckRead(unsized, version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    FuzzTrapOnLeak([data, size] { ReadEverywhere(data, size); });
    return 0;
}
