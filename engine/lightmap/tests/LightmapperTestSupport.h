#pragma once
// A lightmapper test with the core running, its log lines caught and a
// recorder of progress reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/CoreLogTest.h"
#include "engine/lightmap/Lightmapper.h"

struct LightmapProgressReport {
    float value;
    float range;
    std::string caption;
    bool operator==(const LightmapProgressReport& other) const
    {
        return value == other.value && range == other.range && caption == other.caption;
    }
};

class LightmapperTest : public CoreLogTest {
protected:

    // Records every report into reports; cancels lightmapper on the caption cancelOn.
    void Record(Lightmapper& lightmapper, const char* cancelOn = nullptr)
    {
        lightmapper.progress = Lightmapper::ProgressDelegate::FromLambda(
            [this, &lightmapper, cancelOn](float value, float range, const String& caption) {
                reports.push_back({value, range, caption.CStr()});
                if (cancelOn && caption == cancelOn)
                    lightmapper.Cancel();
            });
    }

    // The index of the first line equal to text at or after from, else -1.
    int LineIndex(const std::string& text, int from = 0) const
    {
        for (int i = from; i < int(log.lines.size()); ++i)
            if (log.lines[i] == text)
                return i;
        return -1;
    }

    static LightmapInputTriangle Triangle(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c,
                                          const char* material = "mat", int32_t group = 0, int32_t flags = 0)
    {
        LightmapInputTriangle input;
        input.positions[0] = a;
        input.positions[1] = b;
        input.positions[2] = c;
        for (Geom::Vec3& n : input.normals)
            n = Geom::Vec3(0, 0, 1);
        input.material = material;
        input.group = group;
        input.flags = flags;
        return input;
    }

    // The stages up to grouping, as a bake runs them.
    static void GroupScene(Lightmapper& lightmapper)
    {
        lightmapper.PrepareWorkers();
        lightmapper.BuildConnectivity();
        lightmapper.BuildTree();
        lightmapper.Group();
    }

    // A flat grid in the z = 0 plane, vertex (r, c) at (c x spacingU,
    // r x spacingV, 0), layout (c, r).
    static LightmapInputPatch FlatPatch(int32_t width, int32_t height, float spacingU = 1.0f, float spacingV = 1.0f)
    {
        LightmapInputPatch patch;
        patch.width = width;
        patch.height = height;
        patch.material = "patch";
        patch.group = 1;
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c)
                patch.vertices.Add({Geom::Vec3(float(c) * spacingU, float(r) * spacingV, 0.0f),
                                    Geom::Vec2(float(c), float(r)),
                                    Geom::Vec2(float(c), float(r)), uint8_t(0)});
        return patch;
    }

    std::vector<LightmapProgressReport> reports;
};
