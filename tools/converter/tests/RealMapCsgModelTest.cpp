// The CSG world of the real maps against a model of their brush lists: each
// visible structural face of the world must have carved space in front of
// it and solid behind, by the solid and subtractive brushes applied in list
// order (the world solid to begin with). Only convex brushes are modelled;
// near a brush that is not convex the model has no verdict. Skipped where
// the shared test data is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/editor/tests/CsgSolidOracle.h"
#include "engine/objects/Brush.h"
#include "tools/converter/tests/RealMapConversion.h"
#include "tools/converter/tests/RealMapImport.h"
#include "tools/converter/tests/RealT3dMaps.h"

namespace {

using namespace CsgTest;
using Engine::Brush;

// Under AddressSanitizer the import is several times slower: the large real
// maps are left to the normal build there.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintmax_t kLargestModelledMapBytes = 2u << 20;
#else
constexpr uintmax_t kLargestModelledMapBytes = UINTMAX_MAX;
#endif

constexpr double kDoubt = 1.0 / 512.0;          // thinner than the thinnest brushes of the maps

struct RealBrush {
    ModelBrush shape;
    bool convex = true;
    DVec lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
};

// The solid and subtractive brushes of the map, in list order.
std::vector<RealBrush> BrushList(const EdMap& map)
{
    std::vector<RealBrush> out;
    for (Core::Object* object : map.mapPackage->children) {
        if (!object || !object->IsA(Brush::StaticClass()))
            continue;
        const auto* brush = static_cast<const Brush*>(object);
        if ((brush->csgType != Brush::CSG_ADD && brush->csgType != Brush::CSG_SUBTRACT) || brush->mapBrush < 3 ||
            brush->mapBrush >= map.groups.count)
            continue;
        RealBrush b;
        b.shape.csgType = brush->csgType;
        for (const EdPoly& poly : map.groups[brush->mapBrush]->polys) {
            if (poly.verts.count < 3)
                continue;
            std::vector<Vec3> face;
            for (const EdVertex& v : poly.verts) {
                face.push_back(v.pos);
                b.lo = {std::fmin(b.lo.x, v.pos.x), std::fmin(b.lo.y, v.pos.y), std::fmin(b.lo.z, v.pos.z)};
                b.hi = {std::fmax(b.hi.x, v.pos.x), std::fmax(b.hi.y, v.pos.y), std::fmax(b.hi.z, v.pos.z)};
            }
            b.shape.faces.push_back(face);
        }
        if (b.shape.faces.size() < 4)
            continue;
        b.shape.Seal();
        for (size_t f = 0; f < b.shape.normals.size() && b.convex; ++f)
            for (const auto& face : b.shape.faces)
                for (const Vec3& p : face)
                    b.convex = b.convex && Dot(b.shape.normals[f], D(p)) + b.shape.offsets[f] <= kDoubt * 0.25;
        out.push_back(b);
    }
    return out;
}

Side SolidByBrushList(const std::vector<RealBrush>& brushes, const DVec& p, double doubt)
{
    Side solid = Side::Inside;
    for (const RealBrush& b : brushes) {
        const Side made = b.shape.csgType == Brush::CSG_ADD ? Side::Inside : Side::Outside;
        Side s;
        if (b.convex) {
            s = b.shape.Classify(p, doubt);
        } else {
            const bool near = p.x >= b.lo.x - doubt && p.y >= b.lo.y - doubt && p.z >= b.lo.z - doubt &&
                              p.x <= b.hi.x + doubt && p.y <= b.hi.y + doubt && p.z <= b.hi.z + doubt;
            s = near ? Side::Doubtful : Side::Outside;
        }
        if (s == Side::Inside)
            solid = made;
        else if (s == Side::Doubtful && solid != made)
            solid = Side::Doubtful;
    }
    return solid;
}

Side SideAlong(const std::vector<RealBrush>& brushes, const DVec& c, const DVec& n)
{
    const Side near = SolidByBrushList(brushes, c + n * (1.5 * kDoubt), 0.5 * kDoubt);
    for (double k : {3.0, 4.5})
        if (SolidByBrushList(brushes, c + n * (k * kDoubt), 0.5 * kDoubt) != near)
            return Side::Doubtful;
    return near;
}

}  // namespace

class RealMapCsgModel : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(RealMapCsgModel, VisibleFacesSeparateCarvedFromSolid)
{
    ImportedRealMap imported(GetParam());
    ASSERT_EQ(imported.exitCode, 0) << imported.errors;
    const EdMap& map = imported.map;
    const std::vector<RealBrush> brushes = BrushList(map);
    int32_t visible = 0, checked = 0, wrong = 0;
    std::string first;
    const Array<EdPoly>& polys = map.groups[1]->polys;
    for (int32_t i = kWorldBoxFaceCount; i < polys.count; ++i) {
        const EdPoly& poly = polys[i];
        if (poly.verts.count < 3 || !(poly.flags & PF_STRUCTURAL))
            continue;
        ++visible;
        const DVec c = D(poly.Centroid());
        const DVec n = Unit(D(poly.plane.n));
        const Side front = SideAlong(brushes, c, n);
        const Side back = SideAlong(brushes, c, n * -1.0);
        if (front == Side::Doubtful || back == Side::Doubtful)
            continue;
        ++checked;
        if ((front != Side::Outside || back != Side::Inside) && wrong++ == 0) {
            char text[160];
            std::snprintf(text, sizeof(text), "face %d at %.6g %.6g %.6g: %s in front, %s behind", i, c.x, c.y, c.z,
                          front == Side::Inside ? "solid" : "carved", back == Side::Inside ? "solid" : "carved");
            first = text;
        }
    }
    EXPECT_EQ(wrong, 0) << first;
    EXPECT_GE(2 * checked, visible) << "the model left most faces undecided";
}

INSTANTIATE_TEST_SUITE_P(SharedTestData, RealMapCsgModel, ::testing::ValuesIn(RealT3dMaps(kLargestModelledMapBytes)),
                         [](const auto& info) { return MapTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealMapCsgModel);
