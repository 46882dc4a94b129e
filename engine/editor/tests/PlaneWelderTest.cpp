// The plane welder with the clip manifold's settings: which planes snap onto
// a stored one, and which stored plane wins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/editor/PlaneWelder.h"

namespace {

using Geom::Plane3;
using Geom::Vec3;

PlaneWelder ClipManifoldWelder()
{
    return PlaneWelder(1.0f / 1152.0f, 0.999999f, 32.0f);
}

// A unit normal tilted from +z towards +x by the angle (radians).
Vec3 TiltedUp(float radians)
{
    return Vec3(std::sin(radians), 0.0f, std::cos(radians));
}

}  // namespace

TEST(PlaneWelder, FindsAStoredPlaneWithinBothTolerances)
{
    const Plane3 stored(Vec3(0, 0, 1), -5.0f);
    struct Case {
        const char* name;
        Plane3 query;
        bool found;
    };
    const Case cases[] = {
        {"the same plane", stored, true},
        {"d 1/2000 off, normal 1e-7 off", Plane3(TiltedUp(1e-7f), -5.0f + 1.0f / 2000.0f), true},
        {"d 1/2000 off the other way", Plane3(Vec3(0, 0, 1), -5.0f - 1.0f / 2000.0f), true},
        {"d 1/1000 off", Plane3(Vec3(0, 0, 1), -5.0f + 1.0f / 1000.0f), false},
        {"normal 0.01 off", Plane3(TiltedUp(0.01f), -5.0f), false},
        {"facing the other way", Plane3(Vec3(0, 0, -1), 5.0f), false},
        {"a zero normal", Plane3(Vec3(0, 0, 0), -5.0f), false},
        {"a NaN distance", Plane3(Vec3(0, 0, 1), std::numeric_limits<float>::quiet_NaN()), false},
        {"a huge distance", Plane3(Vec3(0, 0, 1), 1e30f), false},
    };
    PlaneWelder welder = ClipManifoldWelder();
    welder.Add(stored);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plane3 match(Vec3(9, 9, 9), 9.0f);
        EXPECT_EQ(welder.Find(c.query, match), c.found);
        if (c.found)
            EXPECT_EQ(match, stored);
        else
            EXPECT_EQ(match, Plane3(Vec3(9, 9, 9), 9.0f));
    }
}

TEST(PlaneWelder, LooksAcrossBucketBordersLowerBucketFirst)
{
    // 32·d + 0.5 crosses 1 at d = 1/64: the two stored planes land in buckets
    // 0 and 1, and both lie within the tolerance of the query.
    const Plane3 lower(Vec3(0, 0, 1), 1.0f / 64.0f - 1.0f / 4000.0f);
    const Plane3 upper(Vec3(0, 0, 1), 1.0f / 64.0f + 1.0f / 4000.0f);
    PlaneWelder welder = ClipManifoldWelder();
    welder.Add(upper);
    welder.Add(lower);
    Plane3 match;
    ASSERT_TRUE(welder.Find(Plane3(Vec3(0, 0, 1), 1.0f / 64.0f + 1.0f / 2000.0f), match));
    EXPECT_EQ(match, lower);
    // The exact set answers before any bucket.
    ASSERT_TRUE(welder.Find(upper, match));
    EXPECT_EQ(match, upper);
}

TEST(PlaneWelder, NegativeDistancesAndTheMaskWrapAround)
{
    // k = trunc(32·d + 0.5) is -1 for the stored plane, masked to the last
    // bucket, and 0 for the query, whose neighbour k - 1 wraps onto it.
    const Plane3 stored(Vec3(1, 0, 0), -0.047f);
    PlaneWelder welder = ClipManifoldWelder();
    welder.Add(stored);
    Plane3 match;
    ASSERT_TRUE(welder.Find(Plane3(Vec3(1, 0, 0), -0.0465f), match));
    EXPECT_EQ(match, stored);
    // Far distances meet their own bucket's planes only.
    welder.Add(Plane3(Vec3(1, 0, 0), 1e30f));
    EXPECT_FALSE(welder.Find(Plane3(Vec3(1, 0, 0), -1e30f), match));
}
