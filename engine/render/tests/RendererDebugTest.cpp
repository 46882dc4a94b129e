// The debug primitives on the recording device: the shapes as the lists
// hold them, the overlay's recording (empty primitives, a primitive the
// dynamic buffers cannot hold, the state around the draws), the lifetime of
// a primitive across two scenes and the frame's end, and the navigation-mesh
// overlay of a two-triangle mesh.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/Canvas2DTestSupport.h"
#include "core/io/MemoryStream.h"
#include "core/system/CVarTable.h"
#include "engine/objects/PhysActor.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/map/MapFile.h"
#include "geom/OrientedBox.h"

namespace {

const Rect kDebugViewport{0, 0, 640, 480};

// The box edges as corner pairs, written out here so that the test does not
// read the table it checks.
constexpr int32_t kEdgeCorners[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 3, 7, 2, 6};

// Two colours that differ in their bytes, so that the written vertices alone tell whether a line
// came from game code or from inside a scene.
constexpr uint32_t kGameColour = 0xff0000ffu;
constexpr uint32_t kPassColour = 0xff00ff00u;

// All matrices are the identity, so the eye does not move the picture; it matters where the
// renderer reads the position itself, as when the navigation overlay picks the nearest triangle.
RenderCamera CameraAt(const Geom::Vec3& eye)
{
    RenderCamera camera;
    camera.eye = eye;
    camera.viewMatrix = Geom::Mat4::Identity;
    camera.projection = Geom::Mat4::Identity;
    camera.cameraExtra = Geom::Mat4::Identity;
    camera.nearPlane = 1.0f;
    camera.farPlane = 100.0f;
    return camera;
}

// Corner k of (min, max): min on the axes whose bit is set.
Geom::Vec3 ExpectedCorner(const Geom::Vec3& minv, const Geom::Vec3& maxv, int32_t k)
{
    // With min (1, 2, 3) and max (4, 6, 9), corner 0 is (4, 6, 9), corner 1 is (1, 6, 9) and
    // corner 7 is (1, 2, 3).
    return Geom::Vec3((k & 1) ? minv.x : maxv.x, (k & 2) ? minv.y : maxv.y, (k & 4) ? minv.z : maxv.z);
}

// Compares axis by axis, the tolerance included, for points that come out of roots and circle
// steps and so carry rounding.
bool CloseTo(const Geom::Vec3& a, const Geom::Vec3& b, float tolerance = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Packs byte 0 lowest, so {0x10, 0x20, 0x40, 0xff} gives 0xff402010. Shifting instead of copying
// memory keeps the result independent of the machine's byte order.
uint32_t ColourWord(const PosColorUvVertex& vertex)
{
    return uint32_t(vertex.color[0]) | uint32_t(vertex.color[1]) << 8 | uint32_t(vertex.color[2]) << 16 |
           uint32_t(vertex.color[3]) << 24;
}

// What a list entry is compared by. The first vertex is left out, so an expected list does not
// depend on where the points landed in the shared array; VerticesOf checks the points. Kind 1
// joins vertices in pairs, kind 2 joins each to the next, and kind 5 is a filled shape of n - 2
// triangles.
struct PrimitiveShape {
    int32_t kind;
    int32_t vertexCount;
    uint32_t colour;
    bool operator==(const PrimitiveShape& other) const
    {
        return kind == other.kind && vertexCount == other.vertexCount && colour == other.colour;
    }
};

// Lets a failed comparison print the primitives readably. std::hex stays set on a stream, so the
// decimal mode is put back for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const PrimitiveShape& shape)
{
    return out << "{kind " << shape.kind << ", " << shape.vertexCount << " vertices, " << std::hex << shape.colour
               << std::dec << "}";
}

// Copies the values out, so the result remains usable as a snapshot after the renderer has cut or
// emptied its list.
std::vector<PrimitiveShape> Shapes(const Array<DebugPrimitive>& list)
{
    std::vector<PrimitiveShape> shapes;
    for (const DebugPrimitive& primitive : list)
        shapes.push_back({primitive.kind, primitive.vertexCount, primitive.colour});
    return shapes;
}

// Two triangles over the square (0, 0) to (100, 100) at height 0, clockwise
// seen from above: 0 above the diagonal (y > x), 1 below it, neighbours
// across the diagonal; stored and read back so that the box tree is the
// loader's.
bool BuildTwoTriangleMesh(MapNavMesh& mesh)
{
    MapNavMesh stored;
    stored.agentRadius = 0.5f;
    stored.agentHeight = 2.0f;
    stored.tileSize = 16;
    const Geom::Vec3 corners[4] = {{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}};
    for (const Geom::Vec3& corner : corners) {
        stored.vertices.Add(corner);
        stored.gridBounds.AddPoint(corner);
    }
    // Neighbour slot k belongs to the edge from corner k to the next one. The diagonal is the edge
    // from 2 back to 0 here, the third slot, and the edge from 0 to 2 in the other triangle, the
    // first slot; -1 marks an edge with no neighbour.
    stored.triangles.Add(MapNavTriangle{{0, 1, 2}, {-1, -1, 1}, 0, -1});
    stored.triangles.Add(MapNavTriangle{{0, 2, 3}, {0, -1, -1}, 0, -1});
    MemoryStream stream;
    if (!stored.Write(stream))
        return false;
    // Writing leaves the position at the end of the data, so without this the read would find
    // nothing.
    stream.Rewind();
    return mesh.Read(stream);
}

// Puts a command buffer whose written vertices can be read in place of the base fixture's. Tests
// that only look at the lists add primitives straight away; those that check recorded output call
// InitRenderer first.
class RendererDebugTest : public RecordingRendererTest {
protected:
    void SetUp() override
    {
        RecordingRendererTest::SetUp();
        auto inspectable = std::make_unique<InspectableBufferUv>();
        // The plain pointer is taken before the move empties the unique_ptr. commandBuffer owns
        // the object, so this pointer is valid only as long as that buffer is kept.
        buffer = inspectable.get();
        commandBuffer = std::move(inspectable);
    }
    void TearDown() override
    {
        // Console variables outlive a test, so a mesh index left set here would switch the overlay
        // on in later tests.
        CVars::r_navmesh.value = CVars::r_navmesh.GetDefault();
        RecordingRendererTest::TearDown();
    }
    // World and screen primitives index the same vertex array, so this serves both lists. It has
    // to be called before the lists are emptied, since the points go with them.
    std::vector<Geom::Vec3> VerticesOf(const DebugPrimitive& primitive) const
    {
        const Geom::Vec3* first = renderer->debugVertices.items + primitive.firstVertex;
        return std::vector<Geom::Vec3>(first, first + primitive.vertexCount);
    }
    // The colours of the vertices the step writes into the dynamic buffers.
    template <typename Step>
    std::vector<uint32_t> ColoursWrittenBy(Step step)
    {
        // Only vertices past this count belong to the step. The count must not start over during
        // the step, as it does when a full buffer is emptied, or the range would miss vertices.
        const int32_t before = buffer->WrittenVertexCount();
        step();
        std::vector<uint32_t> colours;
        for (int32_t i = before; i < buffer->WrittenVertexCount(); ++i)
            colours.push_back(ColourWord(buffer->Vertices()[i]));
        return colours;
    }

    // Not owned; it points at the object held by commandBuffer.
    InspectableBufferUv* buffer = nullptr;
};

TEST_F(RendererDebugTest, ABoxIsOneLineListOfItsTwelveEdgesInTableOrder)
{
    // The six coordinates all differ, so a swapped axis or a mixed-up corner cannot pass
    // unnoticed.
    const Geom::Vec3 minv(1, 2, 3), maxv(4, 6, 9);
    renderer->DebugBox(Geom::Box3(minv, maxv), 0xff402010u);
    ASSERT_EQ(Shapes(renderer->debugPrims), (std::vector<PrimitiveShape>{{1, 24, 0xff402010u}}));
    const std::vector<Geom::Vec3> vertices = VerticesOf(renderer->debugPrims[0]);
    // Each two neighbouring entries are one edge: vertices 0 and 1 are corners 0 and 1, (4, 6, 9)
    // and (1, 6, 9), an edge along x.
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_EQ(vertices[i], ExpectedCorner(minv, maxv, kEdgeCorners[i])) << i;
    EXPECT_EQ(vertices[0], maxv) << "corner 0 is the max corner";
}

TEST_F(RendererDebugTest, AnOrientedBoxTakesTheSameEdgesOverItsAxesWithMinusForASetBit)
{
    // size holds half extents, different on each axis, and the turn maps the box's x onto world y
    // and its y onto minus world x, so that size and axis cannot be confused.
    Geom::OrientedBox3 box;
    box.center = Geom::Vec3(10, 20, 30);
    box.size = Geom::Vec3(1, 2, 3);
    box.axes = Geom::Mat3(Geom::Vec3(0, 1, 0), Geom::Vec3(-1, 0, 0), Geom::Vec3(0, 0, 1));   // turned 90 degrees
    renderer->DebugOrientedBox(box, 0xffffffffu);
    ASSERT_EQ(Shapes(renderer->debugPrims), (std::vector<PrimitiveShape>{{1, 24, 0xffffffffu}}));
    const std::vector<Geom::Vec3> vertices = VerticesOf(renderer->debugPrims[0]);
    for (int32_t i = 0; i < 24; ++i) {
        const int32_t k = kEdgeCorners[i];
        const float sx = (k & 1) ? -1.0f : 1.0f, sy = (k & 2) ? -2.0f : 2.0f, sz = (k & 4) ? -3.0f : 3.0f;
        // The centre plus each signed half extent along its axis. Corner 0 has sx 1, sy 2 and sz
        // 3, which gives (8, 21, 33).
        EXPECT_EQ(vertices[i], Geom::Vec3(10.0f - sy, 20.0f + sx, 30.0f + sz)) << i;
    }
}

// The shapes that draw nothing, and the rectangles.
TEST_F(RendererDebugTest, EmptyShapesAddNothingAndARectangleIsAClosedStripOfFivePoints)
{
    // The minimum x of 5 lies beyond the maximum of 4, so this box is empty although its other two
    // axes are valid.
    renderer->DebugBox(Geom::Box3(Geom::Vec3(5, 0, 0), Geom::Vec3(4, 1, 1)), 0xffffffffu);
    Geom::OrientedBox3 flat;
    flat.center = Geom::Vec3(1, 2, 3);
    flat.size = Geom::Vec3(0, 0, 0);
    flat.axes = Geom::Mat3(Geom::Vec3(1, 0, 0), Geom::Vec3(0, 1, 0), Geom::Vec3(0, 0, 1));
    renderer->DebugOrientedBox(flat, 0xffffffffu);
    // One zero side is enough to make a rectangle empty, so each side is tried on its own.
    renderer->DebugRect2D(Rect(3, 4, 0, 5), 0xffffffffu);
    renderer->DebugRect2D(Rect(3, 4, 5, 0), 0xffffffffu);
    EXPECT_EQ(renderer->debugPrims.count + renderer->debugPrims2D.count + renderer->debugVertices.count, 0);

    struct Case {
        Rect rect;
        std::vector<Geom::Vec3> points;
    };
    // The far side is the last pixel inside, x + w - 1: the 4 x 3 rectangle at (10, 20) ends at
    // (13, 22), and a 1 x 1 rectangle collapses to five equal points. In the last case the points
    // are compared as floats, which near 2147483000 lie 128 apart, so the far side is checked to
    // that step only.
    const Case cases[] = {
        {Rect(7, 9, 1, 1), {{7, 9, 0}, {7, 9, 0}, {7, 9, 0}, {7, 9, 0}, {7, 9, 0}}},
        {Rect(10, 20, 4, 3), {{10, 20, 0}, {13, 20, 0}, {13, 22, 0}, {10, 22, 0}, {10, 20, 0}}},
        // Reaching the end of the int range: the far side is not wrapped around.
        {Rect(2147483000, 5, 600, 1),
         {{2147483000.0f, 5, 0}, {2147483599.0f, 5, 0}, {2147483599.0f, 5, 0}, {2147483000.0f, 5, 0},
          {2147483000.0f, 5, 0}}},
    };
    for (const Case& c : cases) {
        // Each case starts from empty lists, so the rectangle is the only entry and its index is
        // 0.
        renderer->ClearDebugLists();
        renderer->DebugRect2D(c.rect, 0x80402010u);
        EXPECT_EQ(renderer->debugPrims.count, 0) << "screen list only";
        ASSERT_EQ(Shapes(renderer->debugPrims2D), (std::vector<PrimitiveShape>{{2, 5, 0x80402010u}}));
        EXPECT_EQ(VerticesOf(renderer->debugPrims2D[0]), c.points) << c.rect.w << " x " << c.rect.h;
    }
}

TEST_F(RendererDebugTest, ACapsuleIsTwoRingsFourJoinsAndFourArcs)
{
    const Geom::Vec3 c(10, 20, 30);
    // The height is measured from the centre to the tip, so the rings sit b = 5 - 2 above and
    // below the centre and the arcs reach 5.
    renderer->DebugCapsule(c, 2.0f, 5.0f, 0xff00ffffu);   // b = 3
    const std::vector<PrimitiveShape> expected = {{2, 17, 0xff00ffffu}, {2, 17, 0xff00ffffu}, {1, 2, 0xff00ffffu},
                                                  {1, 2, 0xff00ffffu},  {1, 2, 0xff00ffffu},  {1, 2, 0xff00ffffu},
                                                  {2, 17, 0xff00ffffu}, {2, 17, 0xff00ffffu}, {2, 17, 0xff00ffffu},
                                                  {2, 17, 0xff00ffffu}};
    ASSERT_EQ(Shapes(renderer->debugPrims), expected);
    // Two rings of 17, four joins of 2 and four arcs of 17 make 34 + 8 + 68 = 110.
    EXPECT_EQ(renderer->debugVertices.count, 110);
    const auto& prims = renderer->debugPrims;
    const std::vector<Geom::Vec3> top = VerticesOf(prims[0]), bottom = VerticesOf(prims[1]);
    // A ring has 16 equal steps of 22.5 degrees starting at +x, so point 2 is at 45 degrees, point
    // 4 at +y and point 8 at -x. Point 16 repeats the first.
    EXPECT_TRUE(CloseTo(top[0], c + Geom::Vec3(2, 0, 3)));
    EXPECT_TRUE(CloseTo(top[4], c + Geom::Vec3(0, 2, 3)));
    EXPECT_TRUE(CloseTo(top[2], c + Geom::Vec3(std::sqrt(2.0f), std::sqrt(2.0f), 3)));
    EXPECT_EQ(top[16], top[0]) << "the ring is closed";
    EXPECT_TRUE(CloseTo(bottom[8], c + Geom::Vec3(-2, 0, -3)));
    // The joins at ring points 0, 4, 8 and 12, top to bottom.
    for (int32_t j = 0; j < 4; ++j)
        EXPECT_EQ(VerticesOf(prims[2 + j]), (std::vector<Geom::Vec3>{top[4 * j], bottom[4 * j]})) << j;
    // The arcs: across y on top, mirrored below, then across x.
    struct Arc {
        int32_t primitive;
        Geom::Vec3 start, middle, end;
    };
    // Entries 0 to 5 are the rings and joins, so the arcs begin at 6. The even ones bulge upwards
    // and the odd ones downwards, which the sign in the height check below relies on.
    const Arc arcs[] = {{6, c + Geom::Vec3(0, -2, 3), c + Geom::Vec3(0, 0, 5), c + Geom::Vec3(0, 2, 3)},
                        {7, c + Geom::Vec3(0, 2, -3), c + Geom::Vec3(0, 0, -5), c + Geom::Vec3(0, -2, -3)},
                        {8, c + Geom::Vec3(-2, 0, 3), c + Geom::Vec3(0, 0, 5), c + Geom::Vec3(2, 0, 3)},
                        {9, c + Geom::Vec3(2, 0, -3), c + Geom::Vec3(0, 0, -5), c + Geom::Vec3(-2, 0, -3)}};
    for (const Arc& arc : arcs) {
        // Arc points are spaced evenly across the diameter, not by angle: s runs from -1 to 1 in
        // steps of 1/8 and the height is the root of r² - (s r)². With r = 2, point 4 therefore
        // stands sqrt(3) above its ring, where equal angles would give sqrt(2).
        const std::vector<Geom::Vec3> points = VerticesOf(prims[arc.primitive]);
        EXPECT_TRUE(CloseTo(points[0], arc.start)) << arc.primitive;
        EXPECT_TRUE(CloseTo(points[8], arc.middle)) << arc.primitive;
        EXPECT_EQ(points[16], arc.end) << arc.primitive;
        // i = 4: s = -0.5, (-r / 2, r sqrt(3) / 2).
        EXPECT_NEAR(points[4].z, arc.start.z + (arc.primitive % 2 == 0 ? 1.0f : -1.0f) * std::sqrt(3.0f), 1e-4f);
    }
}

TEST_F(RendererDebugTest, ACapsuleShorterThanItsRadiusHasBothRingsAtTheCentre)
{
    // 1.5 - 4 would be negative and put the top ring below the bottom one; the ring offset stops
    // at 0 instead, so both rings lie at z = 7 and the arcs peak at 7 + 4 = 11.
    renderer->DebugCapsule(Geom::Vec3(0, 0, 7), 4.0f, 1.5f, 0xffffffffu);
    ASSERT_EQ(renderer->debugPrims.count, 10);
    for (int32_t ring = 0; ring < 2; ++ring)
        for (const Geom::Vec3& point : VerticesOf(renderer->debugPrims[ring]))
            EXPECT_EQ(point.z, 7.0f) << ring;
    EXPECT_TRUE(CloseTo(VerticesOf(renderer->debugPrims[6])[8], Geom::Vec3(0, 0, 11))) << "a sphere outline";
}

TEST_F(RendererDebugTest, ACylinderIsTwoRingsAndFourJoinsWithoutCaps)
{
    // Here the height is the ring offset itself, with no radius taken off: the rings lie at z = 1
    // + 2 and 1 - 2, and their first point at x = 1 + 3.
    renderer->DebugCylinder(Geom::Vec3(1, 1, 1), 3.0f, 2.0f, 0xff0000ffu);
    const std::vector<PrimitiveShape> expected = {{2, 17, 0xff0000ffu}, {2, 17, 0xff0000ffu}, {1, 2, 0xff0000ffu},
                                                  {1, 2, 0xff0000ffu},  {1, 2, 0xff0000ffu},  {1, 2, 0xff0000ffu}};
    ASSERT_EQ(Shapes(renderer->debugPrims), expected);
    EXPECT_EQ(renderer->debugVertices.count, 42);
    EXPECT_TRUE(CloseTo(VerticesOf(renderer->debugPrims[0])[0], Geom::Vec3(4, 1, 3)));
    EXPECT_TRUE(CloseTo(VerticesOf(renderer->debugPrims[1])[0], Geom::Vec3(4, 1, -1)));
}

// Only capsules have a debug shape; it sits at the physics origin.
TEST_F(RendererDebugTest, TheCollisionShapeIsDrawnForBothCapsuleKindsOnly)
{
    struct Case {
        Engine::PhysActor::CollisionShape shape;
        int32_t primitives;
    };
    const Case cases[] = {{Engine::PhysActor::CS_NONE, 0},
                          {Engine::PhysActor::CS_BRUSH, 0},
                          {Engine::PhysActor::CS_CAPSULE, 10},
                          {Engine::PhysActor::CS_CAPSULE_TRIGGER, 10}};
    for (const Case& c : cases) {
        Engine::PhysActor actor;
        actor.collision.shape = c.shape;
        actor.collision.radius = 1.0f;
        actor.collision.height = 4.0f;
        // The two origins are set far apart, so a shape placed at the actor's own origin would
        // miss the expected point. Radius 1 and height 4 put the top ring 3 above the centre, and
        // its first point at (5 + 1, 6, 7 + 3).
        actor.movement.origin = Geom::Vec3(5, 6, 7);
        actor.origin = Geom::Vec3(-50, -60, -70);
        renderer->ClearDebugLists();
        renderer->DebugCollisionShape(&actor, 0xff4080ffu);
        ASSERT_EQ(renderer->debugPrims.count, c.primitives) << c.shape;
        if (c.primitives > 0) {
            EXPECT_TRUE(CloseTo(VerticesOf(renderer->debugPrims[0])[0], Geom::Vec3(6, 6, 10))) << c.shape;
            EXPECT_EQ(renderer->debugPrims[0].colour, 0xff4080ffu);
        }
    }
    // A null actor adds nothing; the ten primitives counted are those of the last case.
    renderer->DebugCollisionShape(nullptr, 0xffffffffu);
    EXPECT_EQ(renderer->debugPrims.count, 10);
}

// Both lists share the vertices; the colour word's lowest byte is red.
TEST_F(RendererDebugTest, TheOverlayWritesEachVertexWithItsPrimitivesColourBytes)
{
    InitRenderer();
    const Geom::Vec3 line[2] = {{1, 2, 3}, {4, 5, 6}};
    renderer->AddDebugPrimitive(1, line, 2, 0xff402010u);
    // The line took vertices 0 and 1, so the rectangle's five points start at 2 although it is the
    // first entry of its own list.
    renderer->DebugRect2D(Rect(0, 0, 2, 2), 0x80ffeeddu);
    ASSERT_EQ(renderer->debugVertices.count, 7);
    EXPECT_EQ(renderer->debugPrims2D[0].firstVertex, 2);
    const int32_t before = buffer->WrittenVertexCount();
    renderer->RenderDebugOverlay(Geom::Mat4::Identity, kDebugViewport);
    ASSERT_EQ(buffer->WrittenVertexCount() - before, 7);
    const PosColorUvVertex& first = buffer->Vertices()[before];
    EXPECT_EQ(Geom::Vec3(first.x, first.y, first.z), line[0]);
    EXPECT_EQ(std::vector<uint8_t>(first.color, first.color + 4), (std::vector<uint8_t>{0x10, 0x20, 0x40, 0xff}));
    EXPECT_EQ(first.u + first.v, 0);
    // World primitives are written before screen ones, so the rectangle begins two vertices after
    // the line. Its alpha of 0x80 must come through unchanged.
    EXPECT_EQ(ColourWord(buffer->Vertices()[before + 2]), 0x80ffeeddu);
    EXPECT_EQ(renderer->debugPrims.count + renderer->debugPrims2D.count + renderer->debugVertices.count, 0)
        << "drawn and emptied";
}

// Over the scene, alpha blended, unscissored; the scene's state afterwards.
TEST_F(RendererDebugTest, TheOverlayDrawsWithoutDepthAndRestoresTheSceneState)
{
    InitRenderer();
    // Takes the calls made during set-up out of the way, so that the list read later holds the
    // overlay's alone.
    commandBuffer->Flush(false);
    TakeCalls();
    renderer->DebugLine(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 1, 1), kGameColour);
    renderer->DebugRect2D(Rect(1, 1, 3, 3), kPassColour);
    renderer->RenderDebugOverlay(Geom::Mat4::Identity, Rect(8, 4, 320, 200));
    commandBuffer->Flush(true);
    // Keeps the viewport, state and draw calls in their order and drops the rest. SetScissor is
    // matched without its bracket, so any call whose name starts that way is kept too.
    std::vector<std::string> state;
    for (const std::string& call : TakeCalls())
        for (const char* name : {"SetViewport(", "SetBlend(", "SetDepthTest(", "SetDepthWrite(", "SetCullMode(",
                                 "SetScissor", "DrawIndexed("})
            if (call.rfind(name, 0) == 0)
                state.push_back(call);
    // The pushed empty rectangle turns scissoring off; the pop returns to it.
    const std::vector<std::string> expected = {
        "SetViewport(8, 4, 320, 200)", "SetDepthWrite(false)", "SetDepthTest(false)",    "SetBlend(5, 6, 5, 6)",
        "SetCullMode(0)",              "SetScissor(0, 0, 0, 0)", "DrawIndexed(1, 0, 2)", "DrawIndexed(1, 2, 8)",
        "SetDepthWrite(true)",         "SetDepthTest(true)",   "SetBlend(0, 0, 0, 0)",   "SetCullMode(2)",
        "SetScissor(0, 0, 0, 0)"};
    // The rectangle's strip is drawn as separate lines: its 4 segments need 8 indices, starting at
    // index 2 behind the line's two. The state calls after the draws must leave depth writing and
    // testing on and blending off for whatever is drawn next.
    EXPECT_EQ(state, expected);
}

TEST_F(RendererDebugTest, AnEmptyPrimitiveStaysListedAndRecordsNothing)
{
    InitRenderer();
    // With a count of 0 the null pointer has nothing to be read from, yet the entry is still
    // listed.
    renderer->AddDebugPrimitive(2, nullptr, 0, kPassColour);
    renderer->DebugLine(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 0, 0), kGameColour);
    ASSERT_EQ(Shapes(renderer->debugPrims), (std::vector<PrimitiveShape>{{2, 0, kPassColour}, {1, 2, kGameColour}}));
    // The empty primitive used up no vertices, so the line still starts at 0.
    EXPECT_EQ(renderer->debugPrims[1].firstVertex, 0);
    EXPECT_EQ(ColoursWrittenBy([&] { renderer->RenderDebugOverlay(Geom::Mat4::Identity, kDebugViewport); }),
              (std::vector<uint32_t>{kGameColour, kGameColour}));
}

// A primitive larger than the emptied buffers is skipped; the next one is still drawn.
TEST_F(RendererDebugTest, APrimitiveTheBuffersCannotHoldIsSkippedAndTheNextDrawn)
{
    InitRenderer();
    // Room for 20 vertices: the 18 of the first primitive fit, the box's 24 do not fit even in
    // empty buffers, and the line's 2 do.
    commandBuffer->SetCapacity(20);
    commandBuffer->Flush(false);
    std::vector<Geom::Vec3> fan(18, Geom::Vec3(0, 0, 0));
    renderer->AddDebugPrimitive(5, fan.data(), 18, 0xff111111u);                             // nearly full
    renderer->DebugBox(Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 1, 1)), 0xff222222u);   // 24: never fits
    renderer->DebugLine(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 0, 0), 0xff333333u);
    TakeCalls();
    renderer->RenderDebugOverlay(Geom::Mat4::Identity, kDebugViewport);
    commandBuffer->Flush(true);
    // The 18 vertices make 16 triangles, hence 48 indices. The line's draw starts at index 0 again
    // because the buffers were emptied while trying to make room for the box.
    EXPECT_EQ(TakeCalls("DrawIndexed("), (std::vector<std::string>{"DrawIndexed(3, 0, 48)", "DrawIndexed(1, 0, 2)"}));
    // Only the line is left in the buffers; had they not been emptied, the count would be 18 + 2 =
    // 20.
    ASSERT_EQ(buffer->WrittenVertexCount(), 2);
    EXPECT_EQ(ColourWord(buffer->Vertices()[1]), 0xff333333u);
}

TEST_F(RendererDebugTest, NothingIsRecordedWithoutACommandBufferOrPrimitives)
{
    InitRenderer();
    commandBuffer->Flush(false);
    TakeCalls();
    renderer->RenderDebugOverlay(Geom::Mat4::Identity, kDebugViewport);
    commandBuffer->Flush(true);
    EXPECT_TRUE(TakeCalls().empty());
    // Without a command buffer the overlay returns before it empties the lists, unlike an overlay
    // that has drawn.
    renderer->commandBuffer = nullptr;
    renderer->DebugLine(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 0, 0), kGameColour);
    renderer->RenderDebugOverlay(Geom::Mat4::Identity, kDebugViewport);
    EXPECT_EQ(renderer->debugPrims.count, 1) << "kept for a later overlay";
}

// Game code's line is drawn in both scenes, a pass's line in its own scene
// only; a shadow scene draws none and keeps the lists; EndFrame empties them.
TEST_F(RendererDebugTest, APrimitiveLivesThroughTheScenesOfItsFrame)
{
    InitRenderer();
    renderer->DebugLine(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 0, 0), kGameColour);
    renderer->DebugRect2D(Rect(0, 0, 1, 1), kGameColour);
    // The callback below holds this by reference, so changing it later turns the pass's line on or
    // off without setting a new callback.
    bool passDraws = true;
    DuringEachScene([&] {
        if (passDraws)
            renderer->DebugLine(Geom::Vec3(0, 0, 0), Geom::Vec3(0, 1, 0), kPassColour);
    });
    const std::vector<uint32_t> gameOnly(7, kGameColour);
    // The pass's line joins the end of the world list, and the screen list is written after the
    // whole world list, so its two vertices fall between the game's line and the five of the
    // rectangle.
    std::vector<uint32_t> withPass = {kGameColour, kGameColour, kPassColour, kPassColour};
    withPass.insert(withPass.end(), 5, kGameColour);
    EXPECT_EQ(ColoursWrittenBy([&] { renderer->RenderScene(CameraAt(Geom::Vec3(0, 0, 0)), kDebugViewport, 0); }), withPass);
    // With the pass silent, any of its colour in the second scene would be left over from the
    // first; the scene's end must have cut the list back to the game's primitives.
    passDraws = false;
    EXPECT_EQ(ColoursWrittenBy([&] { renderer->RenderScene(CameraAt(Geom::Vec3(0, 0, 0)), kDebugViewport, 0); }), gameOnly);

    // Switched on again, so that a line added during the shadow scene would show in the lists
    // compared afterwards.
    passDraws = true;
    const std::vector<PrimitiveShape> before = Shapes(renderer->debugPrims);
    EXPECT_TRUE(
        ColoursWrittenBy([&] { renderer->RenderScene(CameraAt(Geom::Vec3(0, 0, 0)), kDebugViewport, RenderViewFlags::kShadowView); })
            .empty());
    EXPECT_EQ(Shapes(renderer->debugPrims), before);
    EXPECT_EQ(renderer->debugPrims2D.count, 1);
    // The 2 vertices of the line and the 5 of the rectangle; the shared array must be cut back
    // along with the lists, or it would grow with every scene.
    EXPECT_EQ(renderer->debugVertices.count, 7);

    renderer->EndFrame();
    EXPECT_EQ(renderer->debugPrims.count + renderer->debugPrims2D.count + renderer->debugVertices.count, 0);
}

// Gives the renderer a map that holds only the two-triangle mesh, and records what the world list
// contains while a scene is being drawn. The tests then vary the eye, the mesh index and the
// triangle flags.
class RendererNavMeshOverlayTest : public RendererDebugTest {
protected:
    void SetUp() override
    {
        RendererDebugTest::SetUp();
        navMap = std::make_unique<MapFile>();
        navMap->navMeshes.Resize(1);
        ASSERT_TRUE(BuildTwoTriangleMesh(navMap->navMeshes[0]));
        InitRenderer();
        renderer->mapFile = navMap.get();            // the map renderer keeps none: no passes
        // The list is copied from inside the scene because the overlay's primitives are removed
        // when the scene ends; read afterwards, it would be empty.
        DuringEachScene([this] { during = Shapes(renderer->debugPrims); });
    }
    void TearDown() override
    {
        // The renderer goes first because it holds a plain pointer to the map, and the map goes
        // before the base class shuts down what its storage came from.
        renderer.reset();
        navMap.reset();                              // its storage belongs to the core's heap
        RendererDebugTest::TearDown();
    }
    // The world list as the passes of one scene see it.
    std::vector<PrimitiveShape> PrimitivesOfScene(const Geom::Vec3& eye)
    {
        // Cleared first, so that a scene cannot return the list of the one before it.
        during.clear();
        renderer->RenderScene(CameraAt(eye), kDebugViewport, 0);
        return during;
    }

    std::unique_ptr<MapFile> navMap;
    std::vector<PrimitiveShape> during;
};

// A fill is the 3 corners, an outline the 3 corners with the first repeated, and a link the 2 ends
// of a line. The nearest fill has alpha 0xef and the others 0x2f, so it stands out clearly.
constexpr PrimitiveShape kNearestFill{5, 3, 0xeff06040u};
constexpr PrimitiveShape kOtherFill{5, 3, 0x2f905030u};
constexpr PrimitiveShape kOutline{2, 4, 0xff402010u};
constexpr PrimitiveShape kLink{2, 2, 0x3f209090u};

// Per triangle: fill and outline unless blocked, then its neighbour links.
TEST_F(RendererNavMeshOverlayTest, TrianglesAreFilledOutlinedAndLinkedTheNearestInItsColour)
{
    struct Case {
        const char* name;
        int32_t blocked;                             // -1 none
        Geom::Vec3 eye;
        std::vector<PrimitiveShape> primitives;
    };
    // Triangles come in index order, whichever is nearest. At (20, 80) y exceeds x, which is over
    // triangle 0; (80, 20) is over triangle 1. A blocked triangle loses its fill and outline but
    // keeps its link, and it cannot be the nearest: with 1 blocked and the eye over it, 0 takes
    // the nearest colour.
    const Case cases[] = {
        {"eye over 0", -1, {20, 80, 3}, {kNearestFill, kOutline, kLink, kOtherFill, kOutline, kLink}},
        {"eye over 1", -1, {80, 20, 3}, {kOtherFill, kOutline, kLink, kNearestFill, kOutline, kLink}},
        {"1 blocked, eye over it", 1, {80, 20, 3}, {kNearestFill, kOutline, kLink, kLink}},
        {"0 blocked", 0, {20, 80, 3}, {kLink, kNearestFill, kOutline, kLink}},
    };
    CVars::r_navmesh.value = 0;
    for (const Case& c : cases) {
        // Both flags are written for each case, so a triangle blocked by one case is open again in
        // the next.
        for (int32_t t = 0; t < 2; ++t)
            navMap->navMeshes[0].triangles[t].flags = t == c.blocked ? 1 : 0;
        EXPECT_EQ(PrimitivesOfScene(c.eye), c.primitives) << c.name;
        renderer->EndFrame();
        // The overlay appears only in the first scene counted since the statistics were reset, so
        // without this the cases after the first would find no primitives.
        renderer->ResetFrameStats();
    }
}

TEST_F(RendererNavMeshOverlayTest, LinksJoinTheCentroidsAndTheOutlineClosesTheTriangle)
{
    CVars::r_navmesh.value = 0;
    renderer->frameStats.Set(RenderFrameStats::kScenes, 0);
    std::vector<Geom::Vec3> link, outline;
    // Triangle 0 comes first with its fill, outline and link, so entries 1 and 2 are its outline
    // and its link. The points are copied here because they are gone once the scene ends.
    DuringEachScene([&] {
        outline = VerticesOf(renderer->debugPrims[1]);
        link = VerticesOf(renderer->debugPrims[2]);
    });
    renderer->RenderScene(CameraAt(Geom::Vec3(20, 80, 3)), kDebugViewport, 0);
    ASSERT_EQ(link.size(), 2u);
    // The link runs from the triangle's own centroid to its neighbour's. Corners (0, 0), (0, 100)
    // and (100, 100) average to (33.3, 66.7), and those of triangle 1 to (66.7, 33.3).
    EXPECT_TRUE(CloseTo(link[0], Geom::Vec3(100.0f / 3.0f, 200.0f / 3.0f, 0)));
    EXPECT_TRUE(CloseTo(link[1], Geom::Vec3(200.0f / 3.0f, 100.0f / 3.0f, 0)));
    EXPECT_EQ(outline, (std::vector<Geom::Vec3>{{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {0, 0, 0}}));
}

// The first scene of a frame only, and only for a mesh the map has.
TEST_F(RendererNavMeshOverlayTest, TheOverlayIsInTheFirstSceneOnlyAndNeedsAMeshInRange)
{
    CVars::r_navmesh.value = 0;
    // Two open triangles with a fill, an outline and one link each.
    EXPECT_EQ(PrimitivesOfScene(Geom::Vec3(20, 80, 3)).size(), 6u);
    EXPECT_EQ(renderer->debugPrims.count, 0) << "the overlay's primitives are the scene's";
    EXPECT_TRUE(PrimitivesOfScene(Geom::Vec3(20, 80, 3)).empty()) << "second scene";
    renderer->EndFrame();
    // The map has one mesh, so these are the nearest indices on either side of the only valid one,
    // 0.
    for (const int32_t index : {-1, 1}) {
        CVars::r_navmesh.value = index;
        renderer->ResetFrameStats();
        EXPECT_TRUE(PrimitivesOfScene(Geom::Vec3(20, 80, 3)).empty()) << index;
    }
    // The index is valid and the scene count is zero again, so the missing map is the only reason
    // left for an empty list.
    CVars::r_navmesh.value = 0;
    renderer->ResetFrameStats();
    renderer->mapFile = nullptr;
    EXPECT_TRUE(PrimitivesOfScene(Geom::Vec3(20, 80, 3)).empty()) << "no map";
}

}  // namespace
