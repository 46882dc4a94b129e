// CSG splitting: each listed polygon is cut along the planes of the
// candidate polygons near it, so that every piece lies wholly on one side of
// every nearby face of the other solid and the inside test can settle it as
// a whole. The splitting tree is rebuilt per polygon from only its
// neighbours, so its size follows the local density of faces.
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "geom/Polygon3.h"

namespace {

constexpr float kCsgCandidateMargin = 1.0f / 288.0f;
constexpr float kCsgClipBoxFaceMargin = 1.0f / 576.0f;
constexpr int32_t kCsgPiecesPerSource = 8;
constexpr int32_t kCsgSplitScratchPolys = 256;
constexpr uint32_t kCsgBoxFaceInput = 0xFFFFFFFFu;  // user0 of a clip-box face (-1)

// Closed intervals on all three axes; an empty box overlaps nothing.
bool CsgBoxesOverlap(const Geom::Box3& a, const Geom::Box3& b)
{
    if (a.IsEmpty() || b.IsEmpty())
        return false;
    return a.minv.x <= b.maxv.x && b.minv.x <= a.maxv.x && a.minv.y <= b.maxv.y && b.minv.y <= a.maxv.y &&
           a.minv.z <= b.maxv.z && b.minv.z <= a.maxv.z;
}

}  // namespace

void EdMap::CsgSplitFragments(BspTree& tree, const Geom::Box3& reach, int32_t g, const Array<int32_t>& list,
                              const EdPolyCandidates& candidates, bool keepAll, const Geom::Box3* clipBox,
                              Array<EdPoly>& out)
{
    out.Clear();
    out.Reserve(list.count * kCsgPiecesPerSource);
    Array<EdPoly> scratch;
    scratch.Reserve(kCsgSplitScratchPolys);

    // The clip box's faces cut too, where the fragments face each other in one plane.
    EdBrush clipFaces;
    if (clipBox) {
        const Geom::Vec3 centre = (clipBox->minv + clipBox->maxv) * 0.5f;
        AddBoxFaces(clipFaces, clipBox->maxv - centre, centre, String(), 0);
        for (EdPoly& face : clipFaces.polys)
            face.bounds.Inflate(kCsgClipBoxFaceMargin);
    }

    const Array<EdPoly>& polys = groups[g]->polys;
    Array<int32_t> near;
    Array<BspInputPoly> input;
    for (int32_t idx : list) {
        const EdPoly& source = polys[idx];
        if (source.verts.count == 0)
            continue;
        scratch.Clear();
        scratch[scratch.Add(source)].auxIndex = idx;
        Geom::Box3 searchBox = source.bounds;
        searchBox.Inflate(kCsgCandidateMargin);
        candidates.Query(searchBox, near);
        const bool inReach = !keepAll && CsgBoxesOverlap(source.bounds, reach);

        tree.Reset();
        input.Clear();
        for (int32_t c : near) {
            const EdPoly& candidate = polys[c];
            if (candidate.verts.count == 0)
                continue;
            BspInputPoly& in = input[input.Add(BspInputPoly())];
            candidate.GetBspInput(in);
            in.user0 = uint32_t(c);
            in.user1 = 0;
            in.user2 = 0;
        }
        for (const EdPoly& face : clipFaces.polys) {
            if (!CsgBoxesOverlap(face.bounds, source.bounds))
                continue;
            BspInputPoly& in = input[input.Add(BspInputPoly())];
            face.GetBspInput(in);
            in.user0 = kCsgBoxFaceInput;
            in.user1 = 0;
            in.user2 = 0;
        }
        tree.Build(std::span<const BspInputPoly>(input.items, size_t(input.count)), std::span<const Geom::Vec3>());

        const bool changed = tree.ClipEdPolys(scratch, nullptr);
        if (changed || inReach || keepAll)
            for (EdPoly& piece : scratch)
                out.Add(std::move(piece));
    }
}
