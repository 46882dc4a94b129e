// Path nodes drawing the path graph with r_drawpaths: their box, white
// lines for connections both ends list, red lines with an arrow head at the
// listed node for one-way ones, nothing without the variable.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/system/CVarTable.h"
#include "engine/objects/PathNode.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/ScriptedNavWorld.h"

using Engine::PathNode;

// Each test gets a fresh ScriptedNavWorld, which records debug shapes instead of showing them, and
// has r_drawpaths switched on. A test places nodes with Node, links them one direction at a time
// with Connect, then calls ExpectDrawn, which ticks a single node and compares the recorded shapes
// by index. Order therefore counts: the node's box comes first, then the line of each connection,
// with its arrow head straight after it.
class PathNodeTest : public EngineClassesTest {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        world = std::make_unique<ScriptedNavWorld>();
        CVars::r_drawpaths.value = 1;
    }
    // The variable is global and would stay on for later tests in the same process. The rest is
    // undone in the reverse order of SetUp.
    void TearDown() override
    {
        CVars::r_drawpaths.value = 0;
        world.reset();
        EngineClassesTest::TearDown();
    }

    static Ref<PathNode> Node(const Geom::Vec3& position)
    {
        Ref<PathNode> node(static_cast<PathNode*>(ClassDesc::CreateInstance(PathNode::StaticClass())));
        node->origin = position;
        return node;
    }
    // Adds one direction only. A link that draws white needs a second call with the nodes swapped.
    static void Connect(PathNode& from, PathNode& to) { from.connections.Add(PathNode::Connection{&to, false}); }

    static ScriptedNavWorld::DebugShape Line(const Geom::Vec3& a, const Geom::Vec3& b, Image::Color color)
    {
        return {false, a, b, color};
    }
    static ScriptedNavWorld::DebugShape NodeBox(const Geom::Vec3& at)
    {
        const Geom::Vec3 half(0.1f, 0.1f, 0.1f);
        return {true, at - half, at + half, Image::Color(32, 255, 32, 255)};
    }

    // Ticks the node and compares what it drew with expected, in order.
    void ExpectDrawn(PathNode& node, const std::vector<ScriptedNavWorld::DebugShape>& expected)
    {
        // Drops what an earlier call in the same test recorded, so the count below covers this
        // tick alone.
        world->debugShapes.clear();
        node.Tick(0.1f);
        // A wrong count returns here, before the loop could index past the shorter list.
        ASSERT_EQ(world->debugShapes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const ScriptedNavWorld::DebugShape& shape = world->debugShapes[i];
            EXPECT_EQ(shape.isBox, expected[i].isBox);
            EXPECT_NEAR(shape.a.x, expected[i].a.x, 1e-5f);
            EXPECT_NEAR(shape.a.y, expected[i].a.y, 1e-5f);
            EXPECT_NEAR(shape.a.z, expected[i].a.z, 1e-5f);
            EXPECT_NEAR(shape.b.x, expected[i].b.x, 1e-5f);
            EXPECT_NEAR(shape.b.y, expected[i].b.y, 1e-5f);
            EXPECT_NEAR(shape.b.z, expected[i].b.z, 1e-5f);
            EXPECT_EQ(shape.color, expected[i].color);
        }
    }

    const Image::Color white{255, 255, 255, 255};
    const Image::Color red{255, 0, 0, 255};
    std::unique_ptr<ScriptedNavWorld> world;
};

TEST_F(PathNodeTest, NodesThatListEachOtherDrawOneWhiteLineEach)
{
    Ref<PathNode> a = Node(Geom::Vec3(0, 0, 1));
    Ref<PathNode> b = Node(Geom::Vec3(4, 0, 1));
    Connect(*a, *b);
    Connect(*b, *a);
    // Each node draws its own line, so a linked pair yields two lines over the same stretch, one
    // from each end.
    ExpectDrawn(*a, {NodeBox(a->origin), Line(a->origin, b->origin, white)});
    ExpectDrawn(*b, {NodeBox(b->origin), Line(b->origin, a->origin, white)});
}

// From (0, 0, 1) to (4, 2, 1): v = (0.2, 0.1, 0), side = (0.1, -0.2, 0) x 0.6.
TEST_F(PathNodeTest, AOneWayConnectionDrawsARedLineWithAnArrowHeadAtTheListedNode)
{
    Ref<PathNode> a = Node(Geom::Vec3(0, 0, 1));
    Ref<PathNode> b = Node(Geom::Vec3(4, 2, 1));
    Connect(*a, *b);
    a->connections.Add(PathNode::Connection{nullptr, true});   // an empty entry draws nothing
    const Geom::Vec3 t = b->origin;
    // The scaled side is (0.06, -0.12, 0), so the arrow's strokes run from (4, 2, 1) to (3.86,
    // 1.78, 1) and to (3.74, 2.02, 1).
    ExpectDrawn(*a, {NodeBox(a->origin), Line(a->origin, t, red),
                     Line(t, Geom::Vec3(4 - 0.2f + 0.06f, 2 - 0.1f - 0.12f, 1), red),
                     Line(t, Geom::Vec3(4 - 0.2f - 0.06f, 2 - 0.1f + 0.12f, 1), red)});
    // b lists nobody, so it adds only its box; the red line belongs to a.
    ExpectDrawn(*b, {NodeBox(b->origin)});
}

TEST_F(PathNodeTest, NothingIsDrawnWithoutRDrawPaths)
{
    Ref<PathNode> a = Node(Geom::Vec3(0, 0, 0));
    Ref<PathNode> b = Node(Geom::Vec3(1, 0, 0));
    Connect(*a, *b);
    // Overrides the 1 from SetUp. The box must vanish too, not just the lines.
    CVars::r_drawpaths.value = 0;
    ExpectDrawn(*a, {});
}
