// Leaf volumes: the convex cell of each leaf, from the planes of the nodes
// above it. Each face plane's base winding is clipped by the other face
// planes; the faces that keep an area give the leaf's volumePlanes, their
// corners (welded through a welder that holds every portal point, so cells
// and portals share corners) its volumeVerts. A portal's side bit tells
// whether it lies in a face plane (1) or in its negation (0).
#include "core/containers/HashMap.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/text/String.h"
#include "engine/compiler/BspTree.h"
#include "geom/PolygonSide.h"

using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

void BspTree::BuildLeafVolumes()
{
    if (IsCancelled())
        return;
    Stopwatch watch;
    watch.Start();
    Geom::PointWelder stageWelder(kBspWeldCellSize, kBspWeldTolerance);
    for (const BspPortal& portal : portals) {
        for (Vec3 p : portal.winding.points)
            stageWelder.Weld(p);
    }
    const String label("Leaf volume");
    int32_t mismatches = 0;
    for (int32_t i = 0; i < leafs.count; ++i) {
        if (IsCancelled())
            return;
        progress.Invoke(label, float(i) * 100.0f / float(leafs.count), -1.0f);
        mismatches += BuildLeafVolume(i, stageWelder);
    }
    LogLine::Printf("built leaf volumes in %d msec", int32_t(watch.Elapsed()));
    if (mismatches != 0)
        LogLine::Printf("ERROR: %d leaf portals don't match any side", mismatches);
}

// The planes of the nodes above leaf, from its parent up, each oriented so
// that the leaf lies behind it.
void BspTree::GatherFacePlanes(int32_t leaf, Array<Geom::Plane3>& faces) const
{
    faces.Clear();
    int32_t child = leafs[leaf].node;
    if (child < 0 || child >= nodes.count)
        return;
    // A built or read tree has parents below their children; the bound only
    // keeps a hand-made cycle from running forever.
    for (int32_t steps = 0; steps < nodes.count; ++steps) {
        const int32_t parent = nodes[child].parent;
        if (parent < 0 || parent >= nodes.count)
            return;
        const BspNode& node = nodes[parent];
        faces.Add(node.front == child ? -node.plane : node.plane);
        child = parent;
    }
}

int32_t BspTree::BuildLeafVolume(int32_t index, Geom::PointWelder& stageWelder)
{
    BspLeaf& leaf = leafs[index];
    Array<Plane3> faces;
    GatherFacePlanes(index, faces);
    Geom::PointWelder leafWelder(kBspWeldCellSize, kBspWeldTolerance);
    // A plane met again on the way up (no built tree repeats one; a
    // hand-made chain may, many times) adds the face it gave the first time
    // once more, corners and all: true: kept.
    HashMap<Plane3, bool> keptFaces;
    leaf.volumeVerts.Clear();
    leaf.volumePlanes.Clear();
    for (const Plane3& face : faces) {
        if (const bool* kept = keptFaces.FindValue(face)) {
            if (*kept)
                leaf.volumePlanes.Add(face);
            continue;
        }
        Polygon3 winding;
        MakeBaseWinding(face, winding);
        for (const Plane3& other : faces) {
            if (other == face || winding.ClassifyPlane(other, kBspPlaneEpsilon) == Geom::SideOn)
                continue;
            winding.ClipByPlane(other, &leafWelder, kBspPlaneEpsilon);
            if (winding.points.count < 3)
                break;
        }
        const bool kept = winding.points.count >= 3;
        keptFaces.FindOrAdd(face).Value() = kept;
        if (!kept)
            continue;
        for (Vec3 p : winding.points) {
            stageWelder.Weld(p);
            leaf.volumeVerts.AddUnique(p);
        }
        leaf.volumePlanes.Add(face);
    }
    leaf.bounds.Clear();
    for (const Vec3& p : leaf.volumeVerts)
        leaf.bounds.AddPoint(p);
    if (leaf.bounds.IsEmpty())
        LogLine::Print("ERROR: leaf bounding box empty");

    int32_t mismatches = 0;
    leaf.portalSides.Resize(leaf.portals.count);
    leaf.portalSides.ClearAll();
    for (int32_t j = 0; j < leaf.portals.count; ++j) {
        const Plane3& plane = portals[leaf.portals[j]].winding.plane;
        bool matched = false;
        for (const Plane3& face : leaf.volumePlanes) {
            if (face == plane)
                leaf.portalSides.Set(j);
            matched = face == plane || face == -plane;
            if (matched)
                break;
        }
        mismatches += matched ? 0 : 1;
    }
    return mismatches;
}
