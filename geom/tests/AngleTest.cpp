/*
 * Checks that the wrapping functions bring angles in degrees into half-open ranges, with exact
 * float results, and that an angle keeps its value through a memory stream.
 */
#include "geom/Angle.h"

#include <gtest/gtest.h>

#include "core/io/MemoryStream.h"

using namespace Geom;

TEST(AngleTest, Wrap360)
{
    const struct {
        float in, out;
    } cases[] = {
        {-30, 330}, {725, 5}, {360, 0}, {0, 0}, {359.5f, 359.5f}, {-360, 0}, {-725, 355}, {1e6f, 280},
        {-1e-6f, 0},  // 360 - 1e-6 rounds to 360 itself, which wraps to 0
    };
    for (const auto& c : cases) {
        const float r = Angle::Wrap360(c.in);
        EXPECT_EQ(r, c.out) << c.in;
        EXPECT_TRUE(r >= 0.0f && r < 360.0f) << c.in;
    }
}

TEST(AngleTest, Wrap180)
{
    // The upper end is left out, so 180 becomes -180, and 540 - 2 * 360 = -180 as well.
    const struct {
        float in, out;
    } cases[] = {
        {180, -180}, {190, -170}, {1000, -80}, {-180, -180}, {179, 179}, {-190, 170}, {-1000, 80}, {540, -180},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Angle::Wrap180(c.in), c.out) << c.in;
}

TEST(AngleTest, StreamForm)
{
    MemoryStream stream;
    ASSERT_TRUE(Angle{12.5f}.Write(stream));
    EXPECT_EQ(stream.GetSize(), 4);
    stream.Rewind();
    Angle a{0};
    ASSERT_TRUE(a.Read(stream));
    EXPECT_EQ(a.angle, 12.5f);
    // The first read used up the four bytes.
    EXPECT_FALSE(a.Read(stream));
}
