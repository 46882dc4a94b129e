#pragma once
// LightmapGroup: a chart, connected triangles that share one planar
// projection and texel size and are laid out as one rectangle of texels.
// Shared by reference count: the constructor leaves one reference, the last
// Release frees the chart's arrays and the record.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/random/Random.h"
#include "engine/editor/BoxTree.h"
#include "geom/Box2.h"
#include "geom/Box3.h"
#include "geom/Mat3.h"
#include "geom/Vec3.h"

class Stream;
struct LightmapInstance;

class LightmapGroup : public RefCountedRecord<LightmapGroup> {
public:
    LightmapGroup();
    ~LightmapGroup() = default;

    // The chart record of a static model's layout blob (LightmapGroupRecord.cpp):
    // generator state, triangles, runs, coverage, placement, texel sizes,
    // samples per texel, bounds, rectangle, projection and the rotated byte.
    // Parent, instance, static-model flag, box tree and the lighting layers
    // are not stored. Both stop with false at the first short transfer.
    bool Write(Stream& stream) const;
    // The texel count becomes 8 x the coverage bytes, and the layers, source
    // light and bounce layers width x height zeros; false also when the
    // coverage cannot hold width x height texels.
    bool Read(Stream& stream);

    // The coverage: texel t is bit t mod 32 of word t / 32.
    static int64_t CoverageWords(int64_t texels) { return (texels + 31) / 32; }
    bool IsCovered(int32_t texel) const { return (coverage[texel >> 5] >> (texel & 31)) & 1u; }
    void MarkCovered(int32_t texel) { coverage[texel >> 5] |= 1u << (texel & 31); }

    LightmapGroup* parent = nullptr;            // drawn inside this chart's rectangle, not placed alone
    LightmapInstance* instance = nullptr;       // the static-model instance of a model chart
    Random random;                              // seeded 0: the lighting stages draw from it
    Array<int32_t> triangles;
    int32_t texelCount = 0;
    BoxTree<int32_t> boxTree;                   // patch charts: the triangles' layout bounds
    int32_t chartKey = -1;                      // the triangles' chart key; -1 for patch charts
    int32_t width = 0;                          // texels
    int32_t height = 0;
    int32_t page = -1;
    int32_t x = 0;                              // texel position on the page
    int32_t y = 0;
    int32_t patchIndex = -1;
    int32_t flags = 0;                          // 0x8 and bits 22-24 of the founding triangle
    float texelSizeU = 0.0f;                    // world units per texel
    float texelSizeV = 0.0f;
    int32_t samplesPerTexel = 1;
    Geom::Box3 worldBounds;
    Geom::Box2 chartRect;                       // projected texel units
    // Texel (x, y) as the row vector (x, y, 1) times this: the chart's plane
    // point with its axis dropped, or the patch's layout coordinate.
    Geom::Mat3 projection = Geom::Mat3::Identity;

    // Lighting data, one entry per texel (index y x width + x) unless noted.
    Array<uint32_t> coverage;                   // bit per texel: a sample lies on a triangle
    Array<int32_t> runTriangles;                // packed samples: the triangle of each run, -1 none
    Array<uint8_t> runLengths;                  // its sample count; runs never cross texels
    Array<Geom::Vec3> layers[3];                // the bake per colour basis
    Array<Geom::Vec3> sourceLight;              // what the texel sends into the next bounce
    Array<Geom::Vec3> bounceLayers[3];
    bool rotated = false;                       // placed turned by 90 degrees
    bool staticModelChart = false;
};
