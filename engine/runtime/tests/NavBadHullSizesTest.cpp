// A hull whose stored agent sizes are not numbers (a damaged map file): the
// queries that search outward by those sizes still end, and find nothing.
#include <cmath>
#include <limits>

#include "engine/runtime/tests/NavTestSupport.h"

TEST_F(NavTest, HullSizesThatAreNotNumbersEndEverySearchWithoutATriangle)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct SizeCase {
        const char* name;
        float radius, height;
    };
    const SizeCase cases[] = {{"radius", nan, 2.0f}, {"height", 0.5f, nan}, {"both", nan, nan}};
    for (const SizeCase& c : cases) {
        NavFixtureBuilder builder;
        builder.AddQuad(Geom::Vec3(0, 0, 0), Geom::Vec3(4, 0, 0), Geom::Vec3(4, 4, 0), Geom::Vec3(0, 4, 0));
        ASSERT_TRUE(builder.Finish(Hull(kEmpty), c.radius, c.height)) << c.name;
        const Geom::Vec3 centre(1.0f, 2.0f, 0.5f);
        EXPECT_EQ(nav.FindNearestTriangle(kEmpty, centre), -1) << c.name;
        Array<Geom::Vec3> path;
        EXPECT_FALSE(nav.FindRoute(kEmpty, centre, Geom::Vec3(3.0f, 2.0f, 0.5f), path)) << c.name;
        EXPECT_EQ(nav.PickRandomPoint(kEmpty, centre, 1.0f, true), centre) << c.name;
    }
}
