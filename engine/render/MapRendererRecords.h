#pragma once
// The records of MapRenderer's member table: device resources of a map,
// draw buckets, visible-object entries, and the per-leaf and per-worker
// records of the dynamic visibility. MapRenderer.h says which member holds
// which.
#include <cstddef>
#include <cstdint>

#include "app/render/RenderResourceKinds.h"
#include "core/containers/Array.h"
#include "core/containers/BitSet.h"
#include "core/containers/RingQueue.h"
#include "core/object/RefCounted.h"
#include "engine/render/MapGeometry.h"
#include "geom/Box3.h"
#include "geom/Frustum.h"
#include "geom/Mat4.h"
#include "geom/Polygon3.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"
#include "image/Rect.h"

namespace Engine {
class Actor;
class Model;
}  // namespace Engine
class FoliageTriCache;
class ModelFile;
struct FoliagePlant;

// A lightmap page's two layers on the device.
struct LightmapTexturePair {
    Ref<RenderTexture> layers[2];
};

// The visible polys of one map material, one list per lightmap page (and
// "none") and vertex buffer: list (page + 1) x buffers + buffer.
struct MaterialBucket {
    int32_t materialIndex = 0;                       // into the map's material names
    int32_t visibleCount = 0;
    Array<Array<int32_t>> drawLists;                 // poly numbers
};

struct VisibleActor {
    Engine::Actor* actor = nullptr;
    float sortKey = 0.0f;
};

// A model to draw, sorted ascending by the unsigned key.
struct ModelEntry {
    Engine::Model* model = nullptr;
    uint32_t key = 0;
};

// One shadow-map render target; made once and kept across maps.
struct ShadowTarget {
    Ref<RenderFrameBuffer> frameBuffer;
    Ref<RenderTexture> texture;                      // "depth16", 512 x 512
};

// The instances of one instanced light draw, uploaded as uniform arrays.
struct LightInstanceBatch {
    static constexpr int32_t kCapacity = 22;
    Geom::Mat4 projections[kCapacity];               // the sphere's scale and place x the view-projection
    Geom::Vec4 radii[kCapacity];                     // radius, inner radius, 0, 0
    Geom::Vec4 colours[kCapacity];
    Geom::Vec3 positions[kCapacity];                 // in view space
    int32_t count = 0;
};

// A half-open integer screen rectangle; empty when x0 >= x1 (x only).
struct ScreenBounds {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    bool IsEmpty() const { return x0 >= x1; }
    // Inline, as the tile walks use them for every visportal they look through.
    // Unchanged when either side is empty; a result without area is all zero.
    void Intersect(const ScreenBounds& other)
    {
        if (IsEmpty() || other.IsEmpty())
            return;
        x0 = x0 > other.x0 ? x0 : other.x0;
        y0 = y0 > other.y0 ? y0 : other.y0;
        x1 = x1 < other.x1 ? x1 : other.x1;
        y1 = y1 < other.y1 ? y1 : other.y1;
        if (x0 >= x1 || y0 >= y1)
            *this = ScreenBounds{};
    }
    bool Contains(const ScreenBounds& other) const   // other not empty and inside
    {
        return !other.IsEmpty() && x0 <= other.x0 && other.x1 <= x1 && y0 <= other.y0 && other.y1 <= y1;
    }
    void Union(const ScreenBounds& other)            // an empty side is ignored
    {
        if (other.IsEmpty())
            return;
        if (IsEmpty()) {
            *this = other;
            return;
        }
        x0 = x0 < other.x0 ? x0 : other.x0;
        y0 = y0 < other.y0 ? y0 : other.y0;
        x1 = x1 > other.x1 ? x1 : other.x1;
        y1 = y1 > other.y1 ? y1 : other.y1;
    }
};

// Where a leaf was seen on screen this frame, and through which tiles.
struct LeafScreenInfo {
    ScreenBounds bounds;
    uint32_t tileMask[2] = {0, 0};                   // bit t for tile t, low word first
    int32_t stamp = 0;
};

// What one visportal shows on screen, valid for the frame of its stamp.
struct PortalScreenCache {
    ScreenBounds bounds;
    int32_t stamp = 0;
};

// The dynamic visibility's state of one job worker, kept between frames
// and revalidated by its stamp, which advances once per tile walk and once
// per finishing step (PvsWorker.cpp).
struct PvsWorker {
    struct LeafState {
        ScreenBounds tileBounds;                     // in the tile being walked
        ScreenBounds accumBounds;                    // over the tiles of this frame
        uint32_t tileMask[2] = {0, 0};
        int32_t stamp = 0;
        uint8_t queued = 0;
        uint8_t outside = 0;
        uint8_t boxTested = 0;                       // outside holds this frame's box test
    };
    struct PortalFlow {
        ScreenBounds flowBounds;
        int32_t stamp = 0;
    };

    Array<LeafState> leaves;
    Array<PortalFlow> portals;
    // The tile walk's leaf queue: pushed at the end, read from queueHead;
    // emptied per tile, its storage kept.
    Array<int32_t> queue;
    int32_t queueHead = 0;
    BitSet accumLeaves;                              // the leaves seen in this frame's tiles
    Geom::Frustum clipFrustum;                       // the frame's walk frusta, made at its first tile
    Geom::Frustum testFrustum;
    Geom::Polygon3 scratch;
    int32_t stamp = 0;
    int32_t walkSteps = 0;                           // visportals looked through in this frame's walks
    volatile int32_t needsInit = 0;                  // atomic
    volatile int32_t hasResults = 0;                 // atomic
    Array<int32_t> polyStamps;
    Array<int32_t> polys;
    Array<Engine::Actor*> actors;
    Array<Rect> tiles;                               // the tiles of one leaf, as their region's rectangles

    // The next stamp; on the wrap to 0 every leaf, visportal and poly stamp
    // is zeroed and the stamp restarts at 1.
    int32_t NextStamp();
    // The first tile of a frame: the per-leaf arrays sized and cleared.
    void BeginFrame(int32_t leafCount);
};

// A plant to draw this frame (20 bytes on the target).
struct VisiblePlant {
    ModelFile* model = nullptr;
    const FoliagePlant* type = nullptr;              // the material's plant record
    FoliageTriCache* cache = nullptr;                // the cache that holds the plant
    int32_t plant = 0;                               // its index there
    float scale = 0.0f;                              // 0..1
};

// What the foliage query and cull test boxes against: a frustum, and a
// sphere of the range around the eye (0 distance inside the box).
struct FoliageView {
    Geom::Frustum frustum;
    Geom::Vec3 eye{0.0f, 0.0f, 0.0f};
    float range = 0.0f;

    bool IntersectsBox(const Geom::Box3& box) const
    {
        return box.IntersectsSphere(Geom::Vec4(eye.x, eye.y, eye.z, range)) && frustum.IntersectsBox(box);
    }
};
