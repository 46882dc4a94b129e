/*
 * Sets up the lightmapper's settings and atlases, gives back its charts and models, and carries
 * cancellation and progress reports. Both constructors copy settings into fields first and build
 * the atlases last, since these take their number and size from those fields. Clear empties the
 * scene arrays together with the look-up structures that hold indexes into them, and keeps the
 * settings.
 */
#include "engine/lightmap/Lightmapper.h"

#include <new>

#include "core/threads/Atomic.h"

namespace {

// Cleared pages get alpha 255.
constexpr Image::Color kLightmapClearedPage{0, 0, 255, 255};

}  // namespace

Lightmapper::Lightmapper(bool oneBasis, bool withoutFinalGather)
{
    LightmapperSettings settings;
    settings.basisCount = oneBasis ? 1 : 3;
    Configure(settings);
    // Here the argument decides about the final gather; the other constructor derives it from the
    // ray count.
    noFinalGather = withoutFinalGather;
    samplesPerTexel = kSupersamples;
    ReplaceAtlases();
}

Lightmapper::Lightmapper(const LightmapperSettings& settings)
{
    Configure(settings.Checked());
    noFinalGather = gatherRays <= 0;
    samplesPerTexel = settings.supersample ? kSupersamples : 1;
    ReplaceAtlases();
}

// A cancelled bake leaves its models prepared; they are given back here.
Lightmapper::~Lightmapper()
{
    ReleaseCharts();
    ReleaseStaticModels();
}

void Lightmapper::Configure(const LightmapperSettings& settings)
{
    flags = settings.flags;
    texelSize = settings.texelSize;
    pageSize = settings.pageSize;
    gatherRays = settings.gatherRays;
    rayBias = settings.rayBias;
    basisCount = settings.basisCount;
    gamma = settings.gamma;
    aoDistance = settings.aoDistance;
    aoPower = settings.aoPower;
    filterSize = settings.filterSize;
    filterPasses = settings.filterPasses;
    sizeStep = settings.sizeStep;
}

// The atlas type cannot be assigned, so each used slot is rebuilt in place.
void Lightmapper::ReplaceAtlases()
{
    for (int32_t basis = 0; basis < basisCount && basis < kAtlasSlots; ++basis) {
        atlases[basis].~Atlas();
        // Built in the storage of the atlas just destroyed, so the slot holds a live object again
        // for later use and destruction.
        new (&atlases[basis]) Atlas(pageSize, pageSize, kLightmapPageFill);
    }
}

void Lightmapper::ReleaseCharts()
{
    for (LightmapGroup* chart : charts)
        chart->Release();
    charts.Clear();
    for (LightmapInstance& instance : instances) {
        // The instances outlive this call, so they must not keep pointing at a released chart.
        instance.chart = nullptr;
        instance.firstChart = -1;
    }
}

void Lightmapper::Clear()
{
    triangles.Clear();
    patches.Clear();
    ReleaseCharts();
    ReleaseStaticModels();
    positionTable.Clear();
    positions.Clear();
    normalTable.Clear();
    normals.Clear();
    uvTable.Clear();
    uvs.Clear();
    materialMap.Clear();
    materials.Clear();
    lastMaterial_ = -1;
    lastMaterialName_ = String();
    // Remembered corners hold position, normal and uv indexes; a hit left from the old scene would
    // name values in arrays now emptied.
    recentCorners_.Clear();
    edgeChains.Clear();
    edges.Clear();
    lights.Clear();
    tree.Clear();                                   // its elements named the old triangles
    groupTasks.Clear();
    taskVisibility_.Free();
    for (Atlas& atlas : atlases)
        atlas.ClearPages(kLightmapClearedPage);
}

void Lightmapper::Cancel() { AtomicExchange(&cancelFlag_, 1); }

// Adding 0 leaves the flag unchanged and returns its value as an atomic read.
bool Lightmapper::IsCancelled() { return AtomicFetchAdd(&cancelFlag_, 0) != 0; }

void Lightmapper::ReportProgress(float value, float range, const String& caption)
{
    // Held across the callback, so reports from several threads reach it one at a time.
    SpinLockScope scope(&progressLock_);
    progress.Invoke(value, range, caption);
}
