// The actors' debug drawing through the Runtime: into the renderer's world
// list, the colour's bytes kept in their order.
#include "engine/runtime/tests/RuntimeTestSupport.h"

TEST_F(RuntimeTest, ActorsDebugLinesAndBoxesGoToTheRenderersWorldList)
{
    Engine::ActorWorld& world = *runtime;
    world.DebugLine(Geom::Vec3(1, 2, 3), Geom::Vec3(4, 5, 6), Image::Color(0x10, 0x20, 0x40, 0xff));
    world.DebugBox(Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 1, 1)), Image::Color(1, 2, 3, 4));
    world.DebugBox(Geom::Box3(Geom::Vec3(1, 0, 0), Geom::Vec3(0, 1, 1)), Image::Color(1, 2, 3, 4));   // empty
    const Array<DebugPrimitive>& prims = runtime->renderer.debugPrims;
    ASSERT_EQ(prims.count, 2);
    EXPECT_EQ(prims[0].kind, 1);
    EXPECT_EQ(prims[0].vertexCount, 2);
    EXPECT_EQ(prims[0].colour, 0xff402010u);
    EXPECT_EQ(prims[1].vertexCount, 24);
    EXPECT_EQ(prims[1].colour, 0x04030201u);
    EXPECT_EQ(runtime->renderer.debugVertices[1], Geom::Vec3(4, 5, 6));
}
