#pragma once
// FbxReader: the scene of one FBX import, reused by each load: the node tree
// of the file (FbxNode.h), the mesh shared by all its geometries, the scene
// objects (FbxObject.h) in one owning list and seven lists by class, and the
// file's axis settings.
//
// The reader owns its objects and its tree; objects point into the tree, so
// destruction deletes the objects first.
#include <cstdint>
#include <memory>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/containers/OwnedPtrArray.h"
#include "core/containers/StackArray.h"
#include "core/text/String.h"
#include "engine/resources/import/FbxNode.h"
#include "engine/resources/import/FbxObject.h"
#include "geom/Mat3.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

class Stream;

// One polygon corner of a geometry.
struct FbxCorner {
    uint32_t flags = 0;                          // kFbxCornerHasNormal, kFbxCornerHasUv
    int32_t vertex = -1;                         // into the reader's vertices (the geometry's first vertex added)
    Geom::Vec3 normal{0.0f, 0.0f, 0.0f};
    Geom::Vec4 tangent{0.0f, 0.0f, 0.0f, 0.0f};  // w: handedness, +1 or -1
    Geom::Vec2 uv{0.0f, 0.0f};
    uint32_t reserved[2] = {0, 0};               // kept for the record's layout
    int32_t reservedIndex = -1;
};
static_assert(sizeof(FbxCorner) == 56);

inline constexpr uint32_t kFbxCornerHasNormal = 1;
inline constexpr uint32_t kFbxCornerHasUv = 2;

// 240 bytes, so that the stable sort's 14000-byte buffer holds 58 of them.
struct FbxPolygon {
    StackArray<FbxCorner, 4> corners;
    int32_t material = -1;                       // until a material layer sets it
};
static_assert(sizeof(FbxPolygon) == 240);

struct FbxTriangle {
    const FbxCorner* corners[3];                 // into the polygons' corner storage
    int32_t material;
};

class FbxReader {
public:
    FbxReader() = default;
    FbxReader(const FbxReader&) = delete;
    FbxReader& operator=(const FbxReader&) = delete;
    ~FbxReader();

    // The file header and the top-level records, read from the stream's
    // position on into a new root (and the version); false on any failure of
    // FbxNode.h's reading, the nodes read so far then staying in the tree.
    bool ReadTree(Stream& stream);

    // Scene loading (FbxSceneLoad.cpp). Load reads the tree and builds the
    // scene in fixed passes: global settings, objects, connections, bone
    // order, mesh finishing. A failed load leaves an empty scene.
    bool Load(Stream& stream, float importScale, float angleA, float angleB, float angleC);
    bool LoadFile(const String& path, float importScale, float angleA, float angleB, float angleC);
    bool Rebuild();                              // the scene passes again over the tree in memory
    void ClearScene();
    void ReadGlobalSettings();
    bool ReadObjects();
    bool ReadConnections();
    void SortBones();                            // by depth, stable; index := position
    // Bones with several clusters get virtual child bones (one cluster each),
    // names are made unique ("%s_%d"), then the bones are sorted again.
    void PrepareSkeleton();

    // Mesh finishing (FbxMeshFinish.cpp): layer time ranges, polygons sorted
    // by material, bone scale, v flipped, fan triangles, tangents.
    void FinishMesh();
    void ComputeTangents();

    std::unique_ptr<FbxNode> root;               // unnamed; the top-level records as children
    uint32_t version = 0;
    Array<Geom::Vec3> vertices;                  // every geometry's control points, one after another
    Array<FbxPolygon> polygons;                  // every geometry's polygons, one after another
    Array<FbxTriangle> triangles;
    Array<String> materialNames;                 // one per "Material" object in file order
    OwnedPtrArray<FbxObject> objects;            // every object, in creation order
    Array<FbxGeometry*> geometries;
    Array<FbxModel*> models;
    Array<FbxBone*> bones;
    Array<FbxSkin*> skins;
    Array<FbxCluster*> clusters;
    Array<FbxAnimationLayer*> animationLayers;
    Array<FbxAnimationStack*> animationStacks;
    HashMap<int64_t, FbxObject*> idMap;
    int32_t upAxis = -1;                         // -1: absent
    int32_t upAxisSign = 1;
    int32_t frontAxis = -1;
    int32_t frontAxisSign = 1;
    int32_t coordAxis = -1;
    int32_t coordAxisSign = 1;
    float scale = 1.0f;                          // the import scale
    Geom::Mat3 rotation = Geom::Mat3::Identity;
    double unitScaleFactor = 0.0;
};
