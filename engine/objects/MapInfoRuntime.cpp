/*
 * Runs the changing state of a map: the life of its decals, the table of decal materials, and the
 * fading time scale with the camera shake. Both ways to get a decal resolve the material name to
 * an index first, then return a record for the caller to fill. A fade of the time scale is set up
 * once as a target and a rate, and each tick moves the scale until it arrives.
 */
#include <algorithm>
#include <cmath>

#include "engine/objects/MapInfo.h"

namespace Engine {

void MapInfo::Decal::Tick(float seconds)
{
    if (vertexCount <= 0 || lifetime <= 0.0f)
        return;
    lifetime -= seconds;
    if (lifetime > 0.0f)
        return;
    vertexCount = 0;
    lifetime = 0.0f;
    for (DecalVertex& v : vertex)
        v = DecalVertex();
}

void MapInfo::Decal::ComputeBox()
{
    box = Geom::Box3();
    const int32_t used = std::clamp(vertexCount, 0, kDecalVertices);
    for (int32_t i = 0; i < used; ++i)
        box.AddPoint(vertex[i].pos);
}

MapInfo::Decal* MapInfo::AllocDecal(const String& material)
{
    const int32_t count = decals.count;
    if (count == 0)
        return nullptr;
    const int32_t materialIndex = FindOrAddDecalMaterial(material);
    // A loaded index may lie anywhere; C++'s % keeps a negative sign.
    decalIndex = ((decalIndex % count) + count) % count;
    for (int32_t step = 0; step < count; ++step) {
        decalIndex = (decalIndex + 1) % count;
        Decal& decal = decals[decalIndex];
        // A live decal whose lifetime is 0 or less never ages and is passed over; a temporary one
        // is reused even while still showing. Its old vertices and lifetime stay for the caller to
        // overwrite.
        if (decal.vertexCount <= 0 || decal.lifetime > 0.0f) {
            decal.mi = materialIndex;
            return &decal;
        }
    }
    return nullptr;
}

MapInfo::Decal* MapInfo::AddPermanentDecal(const String& material)
{
    const int32_t materialIndex = FindOrAddDecalMaterial(material);
    Decal& decal = permanentDecals[permanentDecals.Add(Decal())];
    decal.mi = materialIndex;
    return &decal;
}

int32_t MapInfo::FindOrAddDecalMaterial(const String& name)
{
    for (int32_t i = 0; i < decalMaterials.count; ++i)
        if (decalMaterials[i] == name)
            return i;
    return decalMaterials.Add(name);
}

void MapInfo::SetTimeScale(float target, float fadeTime)
{
    // Not a number would pass the clamp and scale every frame time to not a
    // number, firing every timer on every tick: the request is ignored.
    if (std::isnan(target))
        return;
    targetTimeScale = std::clamp(target, 0.0f, 1.0f);
    if (fadeTime <= 0.0f) {
        timeScale = targetTimeScale;
        timeScaleStep = 0.0f;
        return;
    }
    // Going from 1 to 0.5 in 2 s gives 0.25 per second; the direction is left to Tick, which
    // compares the two values.
    timeScaleStep = std::fabs(targetTimeScale - timeScale) / fadeTime;
}

void MapInfo::Tick(float seconds)
{
    if (cameraShakeTimer > 0.0f)
        cameraShakeTimer = std::max(0.0f, cameraShakeTimer - timeScale * seconds);
    if (timeScaleStep == 0.0f)
        return;
    const float step = timeScaleStep * seconds;
    if (timeScale > targetTimeScale)
        timeScale = std::max(targetTimeScale, timeScale - step);
    else
        timeScale = std::min(targetTimeScale, timeScale + step);
    // Exact comparison works because min and max return the target itself once the step would pass
    // it.
    if (timeScale == targetTimeScale)
        timeScaleStep = 0.0f;
}

}  // namespace Engine
