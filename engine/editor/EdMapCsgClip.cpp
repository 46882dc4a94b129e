// CSG clipping of a brush's fragments against a target group. Both sides are
// cut along each other's nearby faces (EdMapCsgSplit.cpp); coplanar pieces
// are settled by projection rules, every other piece by the inside test from
// its centroid. Rules per mode:
//
//   rule                              solid add  passable add  subtract  subtract in non-solid
//   group polygons taking part        PF_STRUCTURAL ---------------------  all
//   coplanar pass (keep)              yes (no)   yes (yes)     yes (yes)  no
//   brush pieces flipped              no         no            yes        yes
//   brush piece kept when inside is   false      false         true       (all dropped)
//   group pieces written back         yes        no            yes        yes
//   group piece kept when inside is   false ----------------------------------------------
//   PF_STRUCTURAL of brush pieces     set        cleared       set        (all dropped)
//
// Passable pieces never become structural, so they never clip later brushes.
#include <cmath>

#include "core/system/Log.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"

namespace {

constexpr float kCsgFragmentMargin = 1.0f / 576.0f;
constexpr float kCsgOppositeFacing = -0.99f;
// Far above the split's margins plus float rounding below the limit (an ulp of 1/8).
constexpr float kCsgNearFragmentsMargin = 1.0f;
constexpr float kCsgNearFragmentsLimit = 1048576.0f;
constexpr int32_t kCsgFragmentTreeBranching = 8;

struct CsgModeRules {
    bool allGroupPolys;                            // else only PF_STRUCTURAL ones take part
    bool coplanarPass;
    bool coplanarKeep;
    bool flipBrushPieces;
    bool brushKeptWhenInside;
    bool structuralBrushPieces;
};

CsgModeRules RulesOf(CsgClipMode mode)
{
    switch (mode) {
    case CsgClipMode::SolidAdd: return {false, true, false, false, false, true};
    case CsgClipMode::PassableAdd: return {false, true, true, false, false, false};
    case CsgClipMode::Subtract: return {false, true, true, true, true, true};
    case CsgClipMode::SubtractInNonSolid: return {true, false, false, true, true, false};
    }
    return {false, true, false, false, false, true};
}

// The fragments are exactly the polygons the index has not seen yet: then
// the clip lists follow from the index's count alone.
bool CsgIndexCovers(const CsgGroupIndex* index, const EdPolySet& fragments, int32_t t, int32_t polyCount)
{
    if (!index || index->IndexedCount() + fragments.Count() != polyCount)
        return false;
    for (const auto& entry : fragments)
        if (entry.key.group != t || entry.key.poly < index->IndexedCount() || entry.key.poly >= polyCount)
            return false;
    return true;
}

// Two fragments of the brush face each other in one plane (a brush thinner
// than the tolerance somewhere): the group's pieces are then cut by the
// fragment box's faces too.
bool CsgHasOppositeFaces(const Array<EdPoly>& polys, const Array<int32_t>& fragments, const EdPolyIndexTree& tree)
{
    Array<int32_t> near;
    for (int32_t v : fragments) {
        const EdPoly& pv = polys[v];
        Geom::Box3 box = pv.bounds;
        box.Inflate(kCsgFragmentMargin);
        tree.Query(box, near);
        for (int32_t w : near) {
            const EdPoly& pw = polys[w];
            if (Geom::Dot(pw.plane.n, pv.plane.n) <= kCsgOppositeFacing &&
                pv.ClassifyPlane(pw.plane, PLANE_EPSILON) == kPolySideOn)
                return true;
        }
    }
    return false;
}

// The positive unit vector of the axis of the normal's largest component.
Geom::Vec3 CsgCastDirection(const Geom::Vec3& n)
{
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az)
        return {1.0f, 0.0f, 0.0f};
    if (ay >= az)
        return {0.0f, 1.0f, 0.0f};
    return {0.0f, 0.0f, 1.0f};
}

// Per-piece marks of one side.
struct CsgPieceMarks {
    Array<uint8_t> drop;
    Array<uint8_t> coplanar;

    explicit CsgPieceMarks(int32_t count)
    {
        drop.Resize(count);
        coplanar.Resize(count);
        for (int32_t i = 0; i < count; ++i)
            drop[i] = coplanar[i] = 0;
    }
};

// The group's polygons the split can give pieces of: those near the
// fragments (a source far from every fragment, the fragment box and its
// faces has nothing to cut it and is out of reach), in index order. A single
// fragment is returned by its tree for any box, so its plane may cut far
// away: then every taking-part polygon.
void CsgGroupSideNear(const CsgGroupIndex& index, const Array<EdPoly>& polys, const Geom::Box3& fragmentBox,
                      bool allGroupPolys, int32_t fragmentCount, Array<int32_t>& list)
{
    Geom::Box3 near = fragmentBox;
    near.Inflate(kCsgNearFragmentsMargin);
    const bool precise = std::fabs(fragmentBox.minv.x) < kCsgNearFragmentsLimit &&
                         std::fabs(fragmentBox.minv.y) < kCsgNearFragmentsLimit &&
                         std::fabs(fragmentBox.minv.z) < kCsgNearFragmentsLimit &&
                         std::fabs(fragmentBox.maxv.x) < kCsgNearFragmentsLimit &&
                         std::fabs(fragmentBox.maxv.y) < kCsgNearFragmentsLimit &&
                         std::fabs(fragmentBox.maxv.z) < kCsgNearFragmentsLimit;
    if (fragmentCount >= 2 && precise && index.Collect(near, allGroupPolys, list))
        return;
    list.Clear();
    for (int32_t i = 0; i < index.IndexedCount(); ++i)
        if (!polys[i].IsPatch() && (allGroupPolys || (polys[i].flags & PF_STRUCTURAL)))
            list.Add(i);
}

}  // namespace

bool EdMap::CsgClipSelection(CsgClipMode mode, const EdPolySet& fragments, int32_t t, CsgGroupIndex* targetIndex)
{
    if (groups.count == 0)
        return false;
    const CsgModeRules rules = RulesOf(mode);
    const Array<EdPoly>& polys = groups[t]->polys;

    // Stage 1: the fragment box and the two candidate lists.
    Geom::Box3 fragmentBox;
    for (const auto& entry : fragments)
        if (entry.key.group == t && entry.key.poly >= 0 && entry.key.poly < polys.count)
            fragmentBox.AddBox(polys[entry.key.poly].bounds);
    Geom::Box3 reach = fragmentBox;
    reach.Inflate(kCsgFragmentMargin);
    // With an index, the group's side is only counted here and its tree never
    // built unless the index declines.
    const bool indexed = CsgIndexCovers(targetIndex, fragments, t, polys.count);
    Array<int32_t> listA, listB;
    for (int32_t i = indexed ? targetIndex->IndexedCount() : 0; i < polys.count; ++i) {
        if (polys[i].IsPatch())
            continue;
        if (indexed || fragments.Contains(EdPolyRef{t, i}))
            listB.Add(i);
        else if (rules.allGroupPolys || (polys[i].flags & PF_STRUCTURAL))
            listA.Add(i);
    }
    const int32_t countA = indexed ? targetIndex->TakingPartCount(rules.allGroupPolys) : listA.count;
    if (countA == 0 || listB.count == 0)
        return false;
    if (indexed)
        CsgGroupSideNear(*targetIndex, polys, fragmentBox, rules.allGroupPolys, listB.count, listA);

    // Stage 2: split both sides along each other.
    EdPolyIndexTree builtA;
    if (!indexed)
        builtA = CsgTreeOver(polys, listA, kCsgGroupTreeBranching);
    const EdPolyCandidates treeA =
        indexed ? EdPolyCandidates(*targetIndex, polys, rules.allGroupPolys) : EdPolyCandidates(builtA);
    const EdPolyIndexTree treeB = CsgTreeOver(polys, listB, kCsgFragmentTreeBranching);
    const bool opposite = CsgHasOppositeFaces(polys, listB, treeB);
    Array<EdPoly> piecesB, piecesA;
    {
        BspTree splitter;
        CsgSplitFragments(splitter, reach, t, listB, treeA, true, nullptr, piecesB);
        CsgSplitFragments(splitter, reach, t, listA, treeB, false, opposite ? &fragmentBox : nullptr, piecesA);
    }
    for (EdPoly& piece : piecesB)
        piece.flags = rules.structuralBrushPieces ? (piece.flags | PF_STRUCTURAL) : (piece.flags & ~PF_STRUCTURAL);

    // Stage 3: a brush whose faces point inward is turned outward first.
    bool insideOut = false;
    if (piecesB.count > 0 &&
        CsgRaycastInside(t, true, piecesB[0].Centroid(), piecesB[0].plane.n, treeB, true, true, 0)) {
        for (EdPoly& piece : piecesB)
            piece.Flip();
        insideOut = true;
    }

    // Stage 4: coplanar pieces.
    CsgPieceMarks marksB(piecesB.count), marksA(piecesA.count);
    EdPolyIndexTree treeC;
    for (int32_t b = 0; b < piecesB.count; ++b) {
        const EdPoly& piece = piecesB[b];
        if (piece.verts.count == 0)
            continue;
        if (Geom::Dot(piece.plane.n, piece.plane.n) == 0.0f) {
            LogLine::Print("degenerate src fragment found => skipping");
            marksB.drop[b] = 1;
            continue;
        }
        Geom::Box3 box = piece.bounds;
        box.Inflate(kCsgFragmentMargin);
        treeC.Add(box, b);
    }
    treeC.Build(kCsgFragmentTreeBranching);
    if (rules.coplanarPass) {
        Array<int32_t> near;
        for (int32_t a = 0; a < piecesA.count; ++a) {
            const EdPoly& pa = piecesA[a];
            if (pa.verts.count == 0)
                continue;
            treeC.Query(pa.bounds, near);
            for (int32_t b : near) {
                const EdPoly& pb = piecesB[b];
                if (pb.ClassifyPlane(pa.plane, PLANE_EPSILON) != kPolySideOn ||
                    pa.ClassifyPlane(pb.plane, PLANE_EPSILON) != kPolySideOn)
                    continue;
                const bool bHasA = pb.ProjectsInside(pa.Centroid());
                const bool aHasB = pa.ProjectsInside(pb.Centroid());
                if (!bHasA && !aHasB)
                    continue;
                marksA.coplanar[a] = marksB.coplanar[b] = 1;
                if (Geom::Dot(pa.plane.n, pb.plane.n) < 0.0f) {
                    marksB.drop[b] |= aHasB;
                    marksA.drop[a] |= bHasA && !rules.coplanarKeep;
                } else {
                    marksA.drop[a] |= bHasA;
                    marksB.drop[b] |= aHasB && rules.coplanarKeep;
                }
            }
        }
    }
    for (int32_t b = 0; b < piecesB.count; ++b)
        if (marksB.drop[b])
            piecesB[b].Clear();
    for (int32_t a = 0; a < piecesA.count; ++a)
        if (marksA.drop[a])
            piecesA[a].Clear();
    if (mode == CsgClipMode::PassableAdd)
        piecesA.Clear();
    if (mode == CsgClipMode::SubtractInNonSolid)
        piecesB.Clear();

    // Stage 5: tidy the pieces and face subtractive ones into the room.
    EdPoly reduced;
    for (Array<EdPoly>* side : {&piecesB, &piecesA})
        for (EdPoly& piece : *side)
            if (piece.RemoveCollinearVertices(reduced, PLANE_EPSILON) > 0)
                piece.Swap(reduced);
    if (rules.flipBrushPieces)
        for (EdPoly& piece : piecesB)
            piece.Flip();

    // Stage 6: every other piece is settled by the inside test against the
    // other side as it was before the write-back.
    for (int32_t b = 0; b < piecesB.count; ++b) {
        EdPoly& piece = piecesB[b];
        if (piece.verts.count == 0 || marksB.coplanar[b])
            continue;
        const bool inside = CsgRaycastInside(t, false, piece.Centroid(), CsgCastDirection(piece.plane.n), treeA,
                                             false, false, 0);
        if (inside != rules.brushKeptWhenInside)
            piece.Clear();
    }
    for (int32_t a = 0; a < piecesA.count; ++a) {
        EdPoly& piece = piecesA[a];
        if (piece.verts.count == 0 || marksA.coplanar[a])
            continue;
        if (CsgRaycastInside(t, insideOut, piece.Centroid(), CsgCastDirection(piece.plane.n), treeB, true, false, 0))
            piece.Clear();
    }

    // Stage 7: join what splitting cut needlessly, then write back.
    EdPoly scratch;
    CsgMergePieces(piecesB, scratch);
    CsgMergePieces(piecesA, scratch);
    CsgCommitPieces(t, piecesB);
    CsgCommitPieces(t, piecesA);
    if (indexed)
        for (const EdPoly& piece : piecesA)
            targetIndex->MarkChanged(piece.auxIndex);
    return true;
}

void EdMap::CsgMergePieces(Array<EdPoly>& pieces, EdPoly& scratch) const
{
    bool merged = true;
    while (merged) {
        merged = false;
        for (int32_t i = 0; i < pieces.count; ++i) {
            if (pieces[i].verts.count == 0)
                continue;
            for (int32_t j = i + 1; j < pieces.count; ++j) {
                EdPoly& pj = pieces[j];
                if (pj.verts.count == 0 || pj.brushLinkGroup != pieces[i].brushLinkGroup ||
                    pj.brushLinkPoly != pieces[i].brushLinkPoly)
                    continue;
                if (!pieces[i].TryMerge(scratch, pj))
                    continue;
                scratch.auxIndex = pieces[i].auxIndex;
                pieces[i].Swap(scratch);
                pj.Clear();
                merged = true;
            }
        }
    }
}

void EdMap::CsgCommitPieces(int32_t t, Array<EdPoly>& pieces)
{
    int32_t previous = -1;
    for (const EdPoly& piece : pieces) {
        if (piece.auxIndex != previous) {
            const EdPoly& old = groups[t]->polys[piece.auxIndex];
            history.AddAndApply(new ReplacePolygonAction(t, piece.auxIndex, old, piece));
            previous = piece.auxIndex;
        } else {
            history.AddAndApply(new AddPolygonAction(t, piece));
        }
    }
}
