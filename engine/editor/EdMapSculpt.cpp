// The sculpting stroke of the editor map: a soft round brush that raises,
// pushes, flattens or tints the vertices of the selected polygons. The
// stroke writes the live map behind the preview backups (the first stroke's
// copy of each polygon is kept), which a drag's commit or restore ends.
#include <algorithm>
#include <cmath>

#include "core/containers/StackArray.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"

namespace {

enum SculptMode : int32_t {
    kSculptRaise = 0,                              // z up (down inverted)
    kSculptPush = 1,                               // along the plane fitted through the brushed points
    kSculptFlatten = 3,                            // z towards the brushed points' mean z
    kSculptTint = 5,                               // vertex alpha
};

bool SculptModeActs(int32_t mode)
{
    return mode == kSculptRaise || mode == kSculptPush || mode == kSculptFlatten || mode == kSculptTint;
}

// Full strength alpha change of a tint stroke.
constexpr float kSculptTintStep = 8192.0f;

uint16_t TintedAlpha(uint16_t alpha, float change)
{
    const float tinted = float(alpha) + change;
    if (tinted < 1.0f)
        return 0;
    if (tinted >= 65536.0f)
        return 65535;
    return uint16_t(tinted);
}

}  // namespace

void EdMap::SculptStroke(const Geom::Vec3& centre, bool invert)
{
    const float radius = editState.sculptRadius;
    const int32_t mode = editState.sculptMode;
    // A brush without size or a mode that does nothing leaves the map alone.
    if (!(radius > 0.0f) || !SculptModeActs(mode))
        return;

    StackArray<Geom::Vec3, 500> brushed;
    float zSum = 0.0f;
    Geom::Vec3 normalSum(0.0f, 0.0f, 0.0f);
    for (const auto& entry : selection) {
        if (!IsValidRef(entry.key))
            continue;
        const EdPoly& poly = Poly(entry.key);
        for (const EdVertex& v : poly.verts) {
            if (!((v.pos - centre).Length() <= radius))
                continue;
            brushed.Add(v.pos);
            zSum += v.pos.z;
            normalSum += poly.plane.n;
        }
    }
    const float meanZ = brushed.IsEmpty() ? 0.0f : zSum / float(brushed.count);
    Geom::Plane3 pushPlane(Geom::Vec3(0.0f, 0.0f, 0.0f), 0.0f);
    if (mode == kSculptPush) {
        if (!pushPlane.FitPoints(brushed.items, brushed.count))
            return;
        if (Geom::Dot(pushPlane.n, normalSum) < 0.0f)
            pushPlane = Geom::Plane3(-pushPlane.n, -pushPlane.d);
    }

    const float sign = invert ? -1.0f : 1.0f;
    for (const auto& entry : selection) {
        const EdPolyRef ref = entry.key;
        if (!IsValidRef(ref))
            continue;
        EdPoly& poly = Poly(ref);
        const EdPoly before = poly;
        bool changed = false;
        for (EdVertex& v : poly.verts) {
            const float q = (v.pos - centre).Length();
            if (!(q <= radius))
                continue;
            const float w = std::pow(std::clamp(1.0f - q / radius, 0.0f, 1.0f), editState.sculptFalloff) *
                            editState.sculptStrength;
            switch (mode) {
            case kSculptRaise: v.pos.z += sign * w; break;
            case kSculptPush: v.pos += pushPlane.n * (sign * w); break;
            case kSculptFlatten: v.pos.z += (meanZ - v.pos.z) * w; break;
            case kSculptTint: v.alpha = TintedAlpha(v.alpha, sign * kSculptTintStep * w); break;
            }
            changed = true;
        }
        if (!changed)
            continue;
        if (editState.Option(EdMapEditState::kSculptPaintsMaterial))
            poly.material = FindOrAddMaterial(defaultMaterial);
        if (!previewPolys.Contains(ref))
            previewPolys.FindOrAdd(ref).Value().Assign(before);
        poly.FitPlane(PLANE_EPSILON);
        poly.UpdateBounds();
        poly.ComputeTexCoords();
        groups[ref.group]->TouchPolys();
        changeLog.NoteUnknown();
    }
}
