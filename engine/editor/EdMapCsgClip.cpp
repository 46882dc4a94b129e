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
#include <optional>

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

// What the stages of one clip share: the brush's fragments (side B) and the
// group's polygons they may cut (side A), their candidate trees and pieces.
struct CsgClipWork {
    CsgClipWork(EdMap& map, CsgClipMode mode, const EdPolySet& fragments, int32_t t, CsgGroupIndex* targetIndex)
        : map(map), mode(mode), rules(RulesOf(mode)), fragments(fragments), t(t), targetIndex(targetIndex),
          polys(map.groups[t]->polys)
    {
    }

    EdMap& map;
    const CsgClipMode mode;
    const CsgModeRules rules;
    const EdPolySet& fragments;
    const int32_t t;
    CsgGroupIndex* const targetIndex;
    const Array<EdPoly>& polys;

    Geom::Box3 fragmentBox;
    bool indexed = false;                        // the index answers for side A
    Array<int32_t> listA, listB;
    EdPolyIndexTree builtA;                      // side A's tree where the index does not answer
    std::optional<EdPolyCandidates> treeA;
    EdPolyIndexTree treeB;
    Array<EdPoly> piecesA, piecesB;
    bool insideOut = false;                      // the brush's faces pointed inward
};

// The fragment box and the two candidate lists; false when a side is empty
// (nothing to clip). With an index, side A is only counted here and its tree
// never built unless the index declines.
bool CsgCollectClipLists(CsgClipWork& w)
{
    for (const auto& entry : w.fragments)
        if (entry.key.group == w.t && entry.key.poly >= 0 && entry.key.poly < w.polys.count)
            w.fragmentBox.AddBox(w.polys[entry.key.poly].bounds);
    w.indexed = CsgIndexCovers(w.targetIndex, w.fragments, w.t, w.polys.count);
    for (int32_t i = w.indexed ? w.targetIndex->IndexedCount() : 0; i < w.polys.count; ++i) {
        if (w.polys[i].IsPatch())
            continue;
        if (w.indexed || w.fragments.Contains(EdPolyRef{w.t, i}))
            w.listB.Add(i);
        else if (w.rules.allGroupPolys || (w.polys[i].flags & PF_STRUCTURAL))
            w.listA.Add(i);
    }
    const int32_t countA = w.indexed ? w.targetIndex->TakingPartCount(w.rules.allGroupPolys) : w.listA.count;
    if (countA == 0 || w.listB.count == 0)
        return false;
    if (w.indexed)
        CsgGroupSideNear(*w.targetIndex, w.polys, w.fragmentBox, w.rules.allGroupPolys, w.listB.count, w.listA);
    return true;
}

// Both sides cut along each other's nearby faces; the brush's pieces take
// the structural flag of the mode.
void CsgSplitBothSides(CsgClipWork& w)
{
    if (w.indexed)
        w.treeA.emplace(*w.targetIndex, w.polys, w.rules.allGroupPolys);
    else {
        w.builtA = CsgTreeOver(w.polys, w.listA, kCsgGroupTreeBranching);
        w.treeA.emplace(w.builtA);
    }
    w.treeB = CsgTreeOver(w.polys, w.listB, kCsgFragmentTreeBranching);
    const bool opposite = CsgHasOppositeFaces(w.polys, w.listB, w.treeB);
    Geom::Box3 reach = w.fragmentBox;
    reach.Inflate(kCsgFragmentMargin);
    BspTree splitter;
    w.map.CsgSplitFragments(splitter, reach, w.t, w.listB, *w.treeA, true, nullptr, w.piecesB);
    w.map.CsgSplitFragments(splitter, reach, w.t, w.listA, w.treeB, false, opposite ? &w.fragmentBox : nullptr,
                            w.piecesA);
    for (EdPoly& piece : w.piecesB)
        piece.flags = w.rules.structuralBrushPieces ? (piece.flags | PF_STRUCTURAL) : (piece.flags & ~PF_STRUCTURAL);
}

// A brush whose faces point inward is turned outward first.
void CsgTurnBrushOutward(CsgClipWork& w)
{
    if (w.piecesB.count == 0 ||
        !w.map.CsgRaycastInside(w.t, true, w.piecesB[0].Centroid(), w.piecesB[0].plane.n, w.treeB, true, true, 0))
        return;
    for (EdPoly& piece : w.piecesB)
        piece.Flip();
    w.insideOut = true;
}

// Pieces of the two sides lying in one plane and overlapping there: marked
// coplanar and dropped by the mode's rules; degenerate brush pieces dropped.
void CsgSettleCoplanarPieces(CsgClipWork& w, CsgPieceMarks& marksA, CsgPieceMarks& marksB)
{
    EdPolyIndexTree treeC;
    for (int32_t b = 0; b < w.piecesB.count; ++b) {
        const EdPoly& piece = w.piecesB[b];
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
    if (!w.rules.coplanarPass)
        return;
    Array<int32_t> near;
    for (int32_t a = 0; a < w.piecesA.count; ++a) {
        const EdPoly& pa = w.piecesA[a];
        if (pa.verts.count == 0)
            continue;
        treeC.Query(pa.bounds, near);
        for (int32_t b : near) {
            const EdPoly& pb = w.piecesB[b];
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
                marksA.drop[a] |= bHasA && !w.rules.coplanarKeep;
            } else {
                marksA.drop[a] |= bHasA;
                marksB.drop[b] |= aHasB && w.rules.coplanarKeep;
            }
        }
    }
}

// The marked pieces emptied, and a side the mode keeps nothing of.
void CsgDropMarkedPieces(CsgClipWork& w, const CsgPieceMarks& marksA, const CsgPieceMarks& marksB)
{
    for (int32_t b = 0; b < w.piecesB.count; ++b)
        if (marksB.drop[b])
            w.piecesB[b].Clear();
    for (int32_t a = 0; a < w.piecesA.count; ++a)
        if (marksA.drop[a])
            w.piecesA[a].Clear();
    if (w.mode == CsgClipMode::PassableAdd)
        w.piecesA.Clear();
    if (w.mode == CsgClipMode::SubtractInNonSolid)
        w.piecesB.Clear();
}

// Collinear vertices removed; subtractive brush pieces face into the room.
void CsgTidyPieces(CsgClipWork& w)
{
    EdPoly reduced;
    for (Array<EdPoly>* side : {&w.piecesB, &w.piecesA})
        for (EdPoly& piece : *side)
            if (piece.RemoveCollinearVertices(reduced, PLANE_EPSILON) > 0)
                piece.Swap(reduced);
    if (w.rules.flipBrushPieces)
        for (EdPoly& piece : w.piecesB)
            piece.Flip();
}

// Every piece not settled as coplanar is kept or dropped by the inside test
// against the other side as it was before the write-back.
void CsgSettlePiecesByInsideTest(CsgClipWork& w, const CsgPieceMarks& marksA, const CsgPieceMarks& marksB)
{
    for (int32_t b = 0; b < w.piecesB.count; ++b) {
        EdPoly& piece = w.piecesB[b];
        if (piece.verts.count == 0 || marksB.coplanar[b])
            continue;
        const bool inside = w.map.CsgRaycastInside(w.t, false, piece.Centroid(), CsgCastDirection(piece.plane.n),
                                                   *w.treeA, false, false, 0);
        if (inside != w.rules.brushKeptWhenInside)
            piece.Clear();
    }
    for (int32_t a = 0; a < w.piecesA.count; ++a) {
        EdPoly& piece = w.piecesA[a];
        if (piece.verts.count == 0 || marksA.coplanar[a])
            continue;
        if (w.map.CsgRaycastInside(w.t, w.insideOut, piece.Centroid(), CsgCastDirection(piece.plane.n), w.treeB,
                                   true, false, 0))
            piece.Clear();
    }
}

// What splitting cut needlessly joined again, then both sides written back.
void CsgMergeAndWriteBack(CsgClipWork& w)
{
    EdPoly scratch;
    w.map.CsgMergePieces(w.piecesB, scratch);
    w.map.CsgMergePieces(w.piecesA, scratch);
    w.map.CsgCommitPieces(w.t, w.piecesB);
    w.map.CsgCommitPieces(w.t, w.piecesA);
    if (w.indexed)
        for (const EdPoly& piece : w.piecesA)
            w.targetIndex->MarkChanged(piece.auxIndex);
}

}  // namespace

bool EdMap::CsgClipSelection(CsgClipMode mode, const EdPolySet& fragments, int32_t t, CsgGroupIndex* targetIndex)
{
    if (groups.count == 0)
        return false;
    CsgClipWork work(*this, mode, fragments, t, targetIndex);
    if (!CsgCollectClipLists(work))
        return false;
    CsgSplitBothSides(work);
    CsgTurnBrushOutward(work);
    CsgPieceMarks marksA(work.piecesA.count), marksB(work.piecesB.count);
    CsgSettleCoplanarPieces(work, marksA, marksB);
    CsgDropMarkedPieces(work, marksA, marksB);
    CsgTidyPieces(work);
    CsgSettlePiecesByInsideTest(work, marksA, marksB);
    CsgMergeAndWriteBack(work);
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
