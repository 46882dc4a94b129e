#include "geom/PointWelder.h"

#include <gtest/gtest.h>

using namespace Geom;

TEST(PointWelderTest, SnapsWithinToleranceAndStoresOthers)
{
    PointWelder welder(1.0f, 1.0f / 2304.0f);
    Vec3 origin(0, 0, 0);
    EXPECT_TRUE(welder.Weld(origin));
    Vec3 close(0.0001f, 0, 0);
    EXPECT_FALSE(welder.Weld(close));
    EXPECT_EQ(close, Vec3(0, 0, 0));
    Vec3 apart(0.001f, 0, 0);
    EXPECT_TRUE(welder.Weld(apart));
    EXPECT_EQ(apart, Vec3(0.001f, 0, 0));
    EXPECT_EQ(welder.Count(), 2);
}

TEST(PointWelderTest, SearchesNeighbourCellsAndPrefersTheNearest)
{
    PointWelder welder(1.0f, 1.0f / 2304.0f);
    Vec3 below(0.99999f, 5, -3);
    EXPECT_TRUE(welder.Weld(below));
    Vec3 above(1.00001f, 5, -3);
    EXPECT_FALSE(welder.Weld(above));
    EXPECT_EQ(above, below);

    PointWelder wide(1.0f, 0.5f);
    Vec3 a(0, 0, 0), b(0.4f, 0, 0);
    wide.Weld(a);
    const Vec3* none = wide.FindNearest(Vec3(0.3f, 0, 0));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(*none, Vec3(0, 0, 0));
    PointWelder both(1.0f, 0.5f);
    Vec3 first(0, 0, 0), second(0.9f, 0, 0);
    both.Weld(first);
    both.Weld(second);
    EXPECT_EQ(*both.FindNearest(Vec3(0.6f, 0, 0)), Vec3(0.9f, 0, 0));
    EXPECT_EQ(both.FindNearest(Vec3(5, 0, 0)), nullptr);
}

TEST(PointWelderTest, FarCoordinatesFallIntoTheBorderCells)
{
    PointWelder welder(1.0f, 0.001f);
    Vec3 far(3e6f, -3e6f, 1e30f);
    EXPECT_TRUE(welder.Weld(far));
    Vec3 farther(4e6f, -4e6f, 1e30f);
    EXPECT_TRUE(welder.Weld(farther));  // same border cell, but far apart: stored
    Vec3 again(3e6f, -3e6f, 1e30f);
    EXPECT_FALSE(welder.Weld(again));
}

TEST(PointWelderTest, ClearDropsThePointsAndKeepsTheSettings)
{
    PointWelder welder(2.0f, 0.25f);
    Vec3 a(1, 1, 1), b(1.1f, 1, 1);
    welder.Weld(a);
    ASSERT_FALSE(welder.Weld(b));
    welder.Clear();
    EXPECT_EQ(welder.Count(), 0);
    EXPECT_EQ(welder.FindNearest(Vec3(1, 1, 1)), nullptr);
    EXPECT_EQ(welder.CellSize(), 2.0f);
    EXPECT_EQ(welder.Tolerance(), 0.25f);
    Vec3 c(1.1f, 1, 1);
    EXPECT_TRUE(welder.Weld(c));  // nothing left to snap to
    Vec3 d(1.2f, 1, 1);
    EXPECT_FALSE(welder.Weld(d));  // the tolerance still applies
    EXPECT_EQ(d, Vec3(1.1f, 1, 1));
}
