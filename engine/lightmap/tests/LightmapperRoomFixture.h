#pragma once
// The lighting tests' scene: a closed 8 x 8 x 8 room facing inwards, boxes of
// clutter, point lights, and the stages up to direct lighting.
#include <atomic>

#include "engine/lightmap/tests/LightmapperTestSupport.h"

class LightmapperRoomTest : public LightmapperTest {
protected:
    static constexpr float kRoom = 8.0f;
    enum Face { kFloor, kCeiling, kWallX0, kWallX8, kWallY0, kWallY8 };

    static LightmapperSettings RoomSettings(bool supersample = false, int32_t basisCount = 3)
    {
        LightmapperSettings settings;
        settings.supersample = supersample;
        settings.basisCount = basisCount;
        settings.flags = 0;
        return settings;
    }
    // A quad (c0 c1 c2) (c0 c2 c3) with its face normal at every corner.
    static void AddQuad(Lightmapper& lightmapper, const Geom::Vec3& c0, const Geom::Vec3& c1, const Geom::Vec3& c2,
                        const Geom::Vec3& c3, int32_t id, int32_t flags = 0)
    {
        const Geom::Vec3 normal = Cross(c1 - c0, c2 - c0).Normalized();
        for (LightmapInputTriangle input : {Triangle(c0, c1, c2, "mat", 0, flags), Triangle(c0, c2, c3, "mat", 0, flags)}) {
            for (Geom::Vec3& n : input.normals)
                n = normal;
            input.id = id;
            ASSERT_GE(lightmapper.AddTriangle(input), 0);
        }
    }
    // The box (0, 0, 0)-(8, 8, 8) facing inwards, one polygon id per face;
    // faceFlags[f] are the flags of face f.
    static void AddRoom(Lightmapper& lightmapper, const int32_t* faceFlags = nullptr)
    {
        const float s = kRoom;
        const Geom::Vec3 faces[6][4] = {
            {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}}, {{0, 0, s}, {0, s, s}, {s, s, s}, {s, 0, s}},
            {{0, 0, 0}, {0, s, 0}, {0, s, s}, {0, 0, s}}, {{s, 0, 0}, {s, 0, s}, {s, s, s}, {s, s, 0}},
            {{0, 0, 0}, {0, 0, s}, {s, 0, s}, {s, 0, 0}}, {{0, s, 0}, {s, s, 0}, {s, s, s}, {0, s, s}},
        };
        for (int32_t f = 0; f < 6; ++f)
            AddQuad(lightmapper, faces[f][0], faces[f][1], faces[f][2], faces[f][3], f, faceFlags ? faceFlags[f] : 0);
    }
    // An axis-aligned box facing outwards, id from id to id + 5.
    static void AddBox(Lightmapper& lightmapper, const Geom::Vec3& lo, const Geom::Vec3& hi, int32_t id)
    {
        const Geom::Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                 {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        const int32_t faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}};
        for (int32_t f = 0; f < 6; ++f)
            AddQuad(lightmapper, c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]], id + f);
    }
    static LightmapLight PointLight(const Geom::Vec3& position, float range = 100.0f)
    {
        LightmapLight light;
        light.kind = kLightmapPointLight;
        light.position = position;
        light.color = Geom::Vec3(1, 1, 1);
        light.constant = 1.0f;
        light.range = range;
        return light;
    }
    // Connectivity, tree, grouping, tasks and the pre-raytracing pass.
    static void PreRaytrace(Lightmapper& lightmapper)
    {
        lightmapper.PrepareWorkers();
        lightmapper.BuildConnectivity();
        lightmapper.BuildTree();
        lightmapper.Group();
        lightmapper.BuildGroupTasks();
        lightmapper.Raytrace(1);
    }
    // ... and both lighting passes.
    static void Bake(Lightmapper& lightmapper)
    {
        PreRaytrace(lightmapper);
        lightmapper.Raytrace(0);
    }
    // Counts the ray tests the tree makes from now on.
    void CountRays(Lightmapper& lightmapper)
    {
        lightmapper.tree.rayTest = KdTree3<int32_t>::RayTest::FromLambda(
            [this, &lightmapper](uint32_t low, uint32_t high, const int32_t* id, KdTreeRayQuery* query, float best) {
                rayTests.fetch_add(1);
                return lightmapper.RayTestTriangle(low, high, id, query, best);
            });
    }
    static LightmapGroup& ChartOfFace(Lightmapper& lightmapper, int32_t face)
    {
        return *lightmapper.charts[lightmapper.triangles[face * 2].chart];
    }
    // The world point of sample j of texel (x, y) on the floor.
    static Geom::Vec3 FloorSample(const LightmapGroup& floor, int32_t x, int32_t y, int32_t j)
    {
        const Geom::Vec2& offset = LightmapSampleOffsets[j];
        const Geom::Vec3 p = Geom::Vec3(float(x) + offset.x, float(y) + offset.y, 1) * floor.projection;
        return Geom::Vec3(p.x, p.y, 0);
    }
    // Texels whose samples all lie a safe distance inside the floor.
    static bool Interior(int32_t x, int32_t y, int32_t width) { return x >= 2 && y >= 2 && x < width - 2 && y < width - 2; }

    std::atomic<int32_t> rayTests{0};
};
